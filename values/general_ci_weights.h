// The weights of MariaDB's general_ci collations of Unicode texts (the
// utf8mb4_general_ci family): what the server compares a character by.
// A character of the Basic Multilingual Plane weighs as its upper-case base
// letter where the collation folds it (a, á, ä as A; ß as S; µ as the Greek
// capital mu), else as itself; every character beyond U+FFFF weighs as
// U+FFFD. The table lists the characters whose weight is not their code
// point, read from the server (WEIGHT_STRING of each character).
//
// Ownership: constant data. Threads: any thread may call.
#ifndef KQ230_VALUES_GENERAL_CI_WEIGHTS_H_
#define KQ230_VALUES_GENERAL_CI_WEIGHTS_H_

#include <cstdint>

// The weight of a code point.
uint16_t GeneralCiWeight(uint32_t nCodePoint);

#endif  // KQ230_VALUES_GENERAL_CI_WEIGHTS_H_
