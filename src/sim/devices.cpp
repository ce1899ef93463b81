#include "sim/devices.h"

#include "sim/corlan.h"
#include "sim/ds1687.h"
#include "sim/enet.h"
#include "sim/kelt3.h"
#include "sim/mirel.h"
#include "sim/onewire.h"
#include "sim/pelmo.h"
#include "sim/serial.h"
#include "sim/tavri.h"
#include "sim/vexa.h"

namespace sim {

void DeviceSet::catch_up(Bus& bus) const {
  bus.locked([this] {
    for (const auto& c : catch_ups_) c();
  });
}

namespace {

// A new device: its model files, one row here, its fault declarations.
constexpr DeviceRow kRows[] = {
    {"corlan", build_corlan, nullptr},
    {"vexa", build_vexa, widget_faults},
    {"pelmo", build_pelmo, nullptr},
    {"kelt3", build_kelt3, nullptr},
    {"serial", build_serial, nullptr},
    {"rtc", build_rtc, rtc_faults},
    {"wire", nullptr, nic_faults},  // 1-Wire masters: built by the devices that carry them
    {"enet", build_enet, ethernet_faults},
    {"mirel", build_mirel, nullptr},
    {"tavri", build_tavri, graphics_faults},
};

}  // namespace

std::span<const DeviceRow> device_rows() { return kRows; }

}  // namespace sim
