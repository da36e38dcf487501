/**
 * @file ProgramProfile.h
 * @brief What tells the factorizer programs apart in the shared front end: name, help text,
 *        which options they take and how their last output line ends.
 */
#ifndef FRONTEND_PROGRAM_PROFILE_H
#define FRONTEND_PROGRAM_PROFILE_H

/// Bit of each program in OptionDescriptor::programs and OptionDescriptor::requiredBy.
enum ProgramKind : unsigned {
  kPackedFactorizerProgram = 1u << 0,
  kLevelFactorizerProgram = 1u << 1,
};

struct ProgramProfile {
  ProgramKind kind;           ///< selects the options of the table this program takes
  const char* defaultName;    ///< name in messages when argv[0] gives none
  const char* description;    ///< help paragraph after the usage line; each line ends with '\n'
  bool finalLineHasLineEnd;   ///< "Done: best result=…" ends with a line feed (packed) or not (level)
  /// A MatrixMarket data file in row order is read twice rather than held (DataInputOptions):
  /// for a program whose process reading the file should hold no more than its share of it.
  bool readsMatrixMarketTwice = false;
};

#endif
