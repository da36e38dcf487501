/**
 * @file StandardDescriptors.h
 * @brief Keeps descriptors 0, 1 and 2 occupied, so that no file a program opens takes their number.
 *
 * A program started with standard output closed (`prog >&-`) would otherwise get descriptor 1
 * for the first file it opens, and every line meant for standard output would land in that file.
 * OpenClosedOnNullDevice(), called first thing in main, opens /dev/null on each of the three that
 * is closed (read-only for 0, write-only for 1 and 2) and remembers which were closed: a program
 * then reports output to a closed standard output as the failed write it is, and a result file
 * named /dev/stdout is refused rather than silently discarded.
 */
#ifndef PLATFORM_STANDARD_DESCRIPTORS_H
#define PLATFORM_STANDARD_DESCRIPTORS_H

class StandardDescriptors {
 public:
  virtual ~StandardDescriptors();

  /// Opens /dev/null on each closed descriptor among 0, 1 and 2. False when one could not be
  /// opened (no /dev/null); the program may go on, with that descriptor still closed.
  static bool OpenClosedOnNullDevice();

  /// True when descriptor `descriptor` (0..2) was closed when OpenClosedOnNullDevice() ran.
  static bool WasClosed(int descriptor);
};

#endif
