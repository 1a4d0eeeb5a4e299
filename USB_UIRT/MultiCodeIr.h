// HX::MultiCodeIr: a sequence of IR codes sent one after the other (engine alarm 31).
//
// Only its name is declared so far.
#ifndef USB_UIRT_MULTICODEIR_H
#define USB_UIRT_MULTICODEIR_H

namespace HX
{
class MultiCodeIr
{
public:
    virtual ~MultiCodeIr() = default;
};
}  // namespace HX

#endif
