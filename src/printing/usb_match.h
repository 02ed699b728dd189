#pragma once
// Whether a USB printer is among the machine's USB devices.

#include <vector>

#include "printing/ioreg.h"
#include "printing/printer.h"

namespace tamvo::printing {

/// True when a device of `devices` matches `usb`: by serial (ASCII case folded) when both
/// have one, else by the lower-cased model and product containing one another.
bool usb_device_present(const UsbDetails& usb, const std::vector<UsbDevice>& devices);

}  // namespace tamvo::printing
