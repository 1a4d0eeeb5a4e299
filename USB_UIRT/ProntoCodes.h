// Conversions of infrared codes between the Pronto text and the forms other equipment takes.
#ifndef USB_UIRT_PRONTOCODES_H
#define USB_UIRT_PRONTOCODES_H

#include <string>

// Turns a Pronto hex code into the GC100 text (frequency, repeat count, repeat offset, then the
// on and off times); an RC5 or RC6 code in sCode is first replaced by its Pronto form. True when
// sGc100 holds the result.
bool ConvertPronto(std::string& sCode, std::string& sGc100);

#endif
