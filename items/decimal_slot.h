// The record's form of a DECIMAL item: the coefficient of the value at the
// item's scale, as a two's-complement integer of DecimalSlot_nBytes(precision)
// bytes, least significant byte first; precision and scale are the item's
// (integer part + decimal part, decimal part) and are not stored. This is
// the decimal object's data form at that precision (IVXDecimal::pGetData
// after SetPrecisionScale), so the record, the server's analysis and the key
// builder read the same bytes.
//
// The slot of a DECIMAL(p,s) item holds every value of p digits and scale s
// and nothing else: a value whose integer part needs more digits is refused,
// never cut. Decimals beyond the scale are rounded half away from zero, as
// the language's decimals round when their scale shrinks.
//
// Ownership: pure functions over the caller's buffers.
// Threads: no state; any thread may call.
#ifndef KQ230_ITEMS_DECIMAL_SLOT_H_
#define KQ230_ITEMS_DECIMAL_SLOT_H_

#include <cstddef>

// The most digits a decimal of the language holds.
inline constexpr int kDecimalSlotMaxDigits = 38;

// Bytes of the record form of a decimal of nDigits digits (1 to 38): the
// digits and a sign in whole bytes; 0 outside that range.
int DecimalSlot_nBytes(int nDigits);

// True when (nPrecision, nScale) is a decimal the language holds:
// 1 <= nPrecision <= 38 and 0 <= nScale <= nPrecision.
bool DecimalSlot_bValidDigits(int nPrecision, int nScale);

// The language's 18-byte form (byte 0 its precision, byte 1 its scale, bytes
// 2..17 the coefficient, two's complement, least significant byte first) to
// the record form of (nPrecision, nScale) at pSlot; the rest of the nSlot
// bytes are zeroed. False, the slot untouched, when the digits are not valid,
// the form is not a decimal of the language, the value needs more than
// nPrecision digits at that scale, or nSlot is below the form's bytes.
// REQUIRES: pForm holds 18 bytes; pSlot holds nSlot bytes.
bool DecimalSlot_bFromForm(const unsigned char* pForm, int nPrecision, int nScale,
                           unsigned char* pSlot, unsigned int nSlot);

// A cell's text straight to the record form, for the shapes whose value it
// can give exactly: [+-]digits[.digits] with a digit somewhere, no non-zero
// digit past nScale decimals, at most nPrecision digits at scale nScale.
// False (slot untouched) for anything else: the caller then takes the
// language's reading, which rounds or refuses.
// REQUIRES: pSlot holds nSlot bytes.
bool DecimalSlot_bFromText(const char* p, size_t n, int nPrecision, int nScale,
                           unsigned char* pSlot, unsigned int nSlot);

// The record form of (nPrecision, nScale) at pSlot to the language's 18-byte
// form at pForm. False (pForm untouched) when the digits are not valid,
// nSlot is below the form's bytes, or the slot holds a number of more than
// nPrecision digits (bytes no writer of this form leaves).
// REQUIRES: pForm holds 18 bytes; pSlot holds nSlot bytes.
bool DecimalSlot_bToForm(const unsigned char* pSlot, unsigned int nSlot, int nPrecision,
                         int nScale, unsigned char* pForm);

#endif  // KQ230_ITEMS_DECIMAL_SLOT_H_
