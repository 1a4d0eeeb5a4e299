// FindUsbSerialPorts: the USB-serial adapters of a given kind, as the kernel lists them.
//
// The kernel lists every USB-serial port in /proc/tty/driver/usbserial (read under the process's
// root), one line each: "<number>: module:<driver> name:... vendor:<vid> product:<pid> ...". A
// network whose module sits behind such an adapter asks here for the ports of its adapter's ids,
// to try each in turn when its configured port does not answer.
#ifndef PLATFORM_ENGINE_USBSERIALPORTS_H
#define PLATFORM_ENGINE_USBSERIALPORTS_H

#include <functional>
#include <string>
#include <vector>

// The ports ("/dev/ttyUSB<number>", joined with ",") of the listed lines that hold one of vectIds
// (each "vendor:<vid> product:<pid>" as the list spells it) and that fnAccept (may be empty) takes;
// empty when the list cannot be read or names none. sWho ("Class::Method") starts every log line:
// the list, each of its lines and each port found at iLevel; a missing list at 24 and a line whose
// port number is not one to 2.
std::string FindUsbSerialPorts(const char* sWho, int iLevel, const std::vector<std::string>& vectIds,
                               const std::function<bool(const std::string& sPort)>& fnAccept = nullptr);

#endif
