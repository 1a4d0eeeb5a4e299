// Conversions of infrared codes between the Pronto text and the forms other equipment takes. The
// transceiver and the Lua host's conversion calls (for plug-in transmitters) both use them, so they
// live with the device model rather than inside the transceiver's folder.
//
// A Pronto hex text is a list of four-digit hexadecimal words separated by single blanks: the
// type word, the frequency word (carrier Hz = 1,000,000 / (word x 0.241246)), the number of burst
// pairs of the once part, the number of burst pairs of the repeat part, then the on and off time
// of each pair in carrier periods.
//
// The RC5/RC6 encoder keeps a toggle bit and a repeat flag for the life of the process, as the
// transmitters expect: consecutive conversions of one code alternate the toggle bit, and a code
// with a seventh word sets the repeat flag for every later conversion. One mutex serialises the
// conversions, so callers on any thread (web workers, Lua, the transceiver) may call them.
#ifndef HUBRIX_DEVICES_PRONTOCODES_H
#define HUBRIX_DEVICES_PRONTOCODES_H

#include <string>

// Turns a short Pronto form of RC5 (type word 5000) or RC6 mode 0 (type word 6000) into a raw
// Pronto text (type word 0000). Returns an empty text when the code is neither, or when its words
// are missing, not hexadecimal, or out of range (once count not 0, repeat count not 1, system or
// command too large). Flips the process-wide toggle bit for every code that begins with "5" or "6".
std::string ConvertRC5_6(std::string sCode);

// Turns a Pronto hex code into the GC100 text (frequency, repeat count, repeat offset, then the
// on and off times); an RC5 or RC6 code in sCode is first replaced by its Pronto form. True when
// sGc100 holds the result; false for a code of 28 characters or fewer, a type other than 0000 and
// 0100, a frequency word of 0 or a header word that is not hexadecimal. A code that announces more
// pairs than it holds converts the pairs that are there.
bool ConvertPronto(std::string& sCode, std::string& sGc100);

// Puts the encoder's process-wide state (toggle bit, repeat flag) back to what it is after start,
// so that tests can check the first conversion after start more than once in one process.
void ResetProntoEncoderForTest();

#endif
