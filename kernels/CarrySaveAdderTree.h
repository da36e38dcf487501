/**
 * @file CarrySaveAdderTree.h
 * @brief The sixteen-input carry-save adder tree of Harley-Seal population counts, once for every
 *        vector width; included only by the per-instruction-set kernel files.
 *
 * A carry-save adder takes three bit-vectors and gives, per bit, a + b + c = 2 * high + low. The
 * tree adds sixteen inputs into four running bit-planes (weights 1, 2, 4, 8): after it, per bit
 * position, ones + 2 twos + 4 fours + 8 eights + 16 sixteens equals the old planes' total plus the
 * number of inputs with that bit set, where sixteens is the returned carry of weight 16. Eight
 * adders take the inputs in pairs with the ones plane, four combine the pair carries with twos,
 * two combine those with fours and the last one with eights.
 *
 * Everything here is in an anonymous namespace and is instantiated with the including file's own
 * vector type and adder, so each per-instruction-set file compiles its own copy with its own flags
 * and the linker never shares one between files built for different instruction sets.
 */
#ifndef KERNELS_CARRY_SAVE_ADDER_TREE_H
#define KERNELS_CARRY_SAVE_ADDER_TREE_H

#include <cstdint>

namespace {

/// Adds inputAt(0) .. inputAt(15) into the planes ones, twos, fours and eights; returns the
/// carries of weight 16. CarrySaveAdd(high, low, a, b, c) sets high and low so that, per bit,
/// a + b + c = 2 * high + low (the inputs are taken by value, so low may be the plane passed as a).
template <typename Vector, void (*CarrySaveAdd)(Vector&, Vector&, Vector, Vector, Vector), typename InputAt>
inline Vector AddSixteenInputs(Vector& ones, Vector& twos, Vector& fours, Vector& eights, InputAt inputAt) {
  Vector twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
  CarrySaveAdd(twosA, ones, ones, inputAt(0), inputAt(1));
  CarrySaveAdd(twosB, ones, ones, inputAt(2), inputAt(3));
  CarrySaveAdd(foursA, twos, twos, twosA, twosB);
  CarrySaveAdd(twosA, ones, ones, inputAt(4), inputAt(5));
  CarrySaveAdd(twosB, ones, ones, inputAt(6), inputAt(7));
  CarrySaveAdd(foursB, twos, twos, twosA, twosB);
  CarrySaveAdd(eightsA, fours, fours, foursA, foursB);
  CarrySaveAdd(twosA, ones, ones, inputAt(8), inputAt(9));
  CarrySaveAdd(twosB, ones, ones, inputAt(10), inputAt(11));
  CarrySaveAdd(foursA, twos, twos, twosA, twosB);
  CarrySaveAdd(twosA, ones, ones, inputAt(12), inputAt(13));
  CarrySaveAdd(twosB, ones, ones, inputAt(14), inputAt(15));
  CarrySaveAdd(foursB, twos, twos, twosA, twosB);
  CarrySaveAdd(eightsB, fours, fours, foursA, foursB);
  CarrySaveAdd(sixteens, eights, eights, eightsA, eightsB);
  return sixteens;
}

}  // namespace

#endif
