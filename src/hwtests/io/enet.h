// The ethernet diagnostics: the KELT3 sees the PHY's transmit clock, the station address reads
// from its serial-number memory, the PHY's registers come out of reset as expected, and frames
// go out through the transmit ring and come back unchanged through the receive ring, by the
// KELT3's internal loopback, the PHY's, or a loopback plug or cable.
#pragma once
#include <cstdint>

// enet: the five steps, under "ENET Tests" (ETH001). Result 0 or -1.
int64_t enet(int argc, char** argv);
// The entry points the diagnostic table does not list: the external loopback at both speeds
// ("ENET External Loopback", ETH002) and the stress mode ("ENET Stress", ETH003).
int64_t enet_external(int argc, char** argv);
int64_t enet_stress(int argc, char** argv);

// One loopback run, modes 0..5 (internal, PHY, external at both speeds, at 10, at 100, stress):
// 0 passed, 1 failed, or the failing PHY access's result.
int enet_loop(int mode);
int enet_phy_reg();

// MII management of the PHY at address 1: 0, or 1 when MICR_BUSY never clears.
int phy_read(uint32_t reg, uint32_t& value);
int phy_write(uint32_t reg, uint32_t value);
int phy_set_bits(uint32_t reg, uint32_t bits);
int phy_clear_bits(uint32_t reg, uint32_t mask);
int enet_phy_reset();

// The PCI address at which a device behind the Pelmo at `pelmo` (physical base) reaches memory
// address `addr` through the direct map; 0, after a console line, when the map cannot reach it.
uint64_t pci_dma_addr(uint64_t pelmo, uint64_t addr);
