// boot and reset: leaving KAV for a program or for the firmware.
//
// boot reads a host file through the firmware's file service, checks that it is a big-endian
// MIPS ELF executable whose loadable segments lie in main memory above KAV's first 16 MB, and
// copies them there (uncached). The simulated machine has no MIPS instruction interpreter, so
// the program is never started.
#include <elf.h>
#include <endian.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "machine/inventory.h"
#include "firmware/layout.h"
#include "machine/machine.h"
#include "runtime/files.h"
#include "runtime/fwcmds.h"
#include "runtime/print.h"

namespace {

// One PT_LOAD program header as read from the file; pa stays 0 until place_segments maps vaddr to
// its physical address.
struct Segment {
  uint64_t vaddr, offset, filesz, memsz;
  uint64_t pa = 0;
};

struct Image {
  int bits;  // 32 or 64
  uint64_t entry;
  std::vector<Segment> load;
};

struct BootArgs {
  const char* file = nullptr;
  bool load_only = false;
};

// Options are read only up to the first word that is neither -f nor -n. For "boot -f prog -n x"
// the result is file prog with load_only set, and x is left unread. A trailing -f with no name
// fails.
bool boot_args(int argc, char** argv, BootArgs& a) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0) {
      if (++i >= argc) return false;
      a.file = argv[i];
    } else if (std::strcmp(argv[i], "-n") == 0) {
      a.load_only = true;
    } else {
      break;  // the program's own arguments
    }
  }
  return a.file != nullptr;
}

// The whole file, at most `limit` bytes; false when it cannot be read or is larger.
bool read_file(const char* path, uint64_t limit, std::vector<uint8_t>& out) {
  const int h = file_open(path);
  if (h < 0) {
    con_printf("boot: can't open %s\n", path);
    return false;
  }
  // The size check comes before each append, so out never grows past limit.
  uint8_t chunk[65536];
  long n;
  bool ok = true;
  while ((n = file_read(h, chunk, sizeof chunk)) > 0) {
    if (out.size() + static_cast<uint64_t>(n) > limit) {
      con_printf("boot: %s is larger than main memory\n", path);
      ok = false;
      break;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  // A break for size leaves n positive, so only a failed read reaches here.
  if (n < 0) {
    con_printf("boot: error reading %s\n", path);
    ok = false;
  }
  file_close(h);
  return ok;
}

// Reads sizeof(T) bytes at `at` with no bounds check, so callers must already have checked them
// against the file, and converts them from big-endian.
template <typename T>
T be(const std::vector<uint8_t>& f, uint64_t at) {
  T v;
  std::memcpy(&v, f.data() + at, sizeof v);
  if constexpr (sizeof(T) == 2) return be16toh(v);
  else if constexpr (sizeof(T) == 4) return be32toh(v);
  else return be64toh(v);
}

// A 32-bit program's addresses are sign-extended, as the processor sees them.
uint64_t widen(uint32_t a) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a))); }

// The headers of a big-endian MIPS executable; every offset and size is checked against the file.
bool parse_elf(const std::vector<uint8_t>& f, const char* name, Image& img) {
  if (f.size() < EI_NIDENT || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0) {
    con_printf("boot: %s is not an ELF file\n", name);
    return false;
  }
  const int cls = f[EI_CLASS];
  if (cls != ELFCLASS32 && cls != ELFCLASS64) {
    con_printf("boot: %s: unknown ELF class %d\n", name, cls);
    return false;
  }
  if (f[EI_DATA] != ELFDATA2MSB) {
    con_printf("boot: %s is not big-endian\n", name);
    return false;
  }
  img.bits = cls == ELFCLASS64 ? 64 : 32;
  const bool w = img.bits == 64;
  if (f.size() < (w ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) {
    con_printf("boot: %s: truncated ELF header\n", name);
    return false;
  }
  // e_type and e_machine lie at the same offsets in both ELF classes, so the 64-bit offsets serve
  // 32-bit files too.
  const unsigned machine = be<uint16_t>(f, offsetof(Elf64_Ehdr, e_machine));
  const unsigned type = be<uint16_t>(f, offsetof(Elf64_Ehdr, e_type));
  if (machine != EM_MIPS) {
    con_printf("boot: %s is not a MIPS program (machine %d)\n", name, machine);
    return false;
  }
  if (type != ET_EXEC) {
    con_printf("boot: %s is not an executable (type %d)\n", name, type);
    return false;
  }
  uint64_t phoff;
  unsigned phentsize, phnum;
  if (w) {
    img.entry = be<uint64_t>(f, offsetof(Elf64_Ehdr, e_entry));
    phoff = be<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff));
    phentsize = be<uint16_t>(f, offsetof(Elf64_Ehdr, e_phentsize));
    phnum = be<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum));
  } else {
    img.entry = widen(be<uint32_t>(f, offsetof(Elf32_Ehdr, e_entry)));
    phoff = be<uint32_t>(f, offsetof(Elf32_Ehdr, e_phoff));
    phentsize = be<uint16_t>(f, offsetof(Elf32_Ehdr, e_phentsize));
    phnum = be<uint16_t>(f, offsetof(Elf32_Ehdr, e_phnum));
  }
  const unsigned need = w ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  // The division keeps phoff + phnum * phentsize from overflowing. phentsize >= need keeps each
  // entry's fields inside it and is never zero. For a 1000-byte file with phoff 900 and phentsize
  // 56, (1000 - 900) / 56 is 1, so two headers are refused.
  if (phnum == 0 || phentsize < need || phoff > f.size() || (f.size() - phoff) / phentsize < phnum) {
    con_printf("boot: %s: bad program headers\n", name);
    return false;
  }
  for (unsigned i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + static_cast<uint64_t>(i) * phentsize;
    Segment s;
    if (w) {
      // Headers other than PT_LOAD are skipped and take no index.
      if (be<uint32_t>(f, at + offsetof(Elf64_Phdr, p_type)) != PT_LOAD) continue;
      s = {be<uint64_t>(f, at + offsetof(Elf64_Phdr, p_vaddr)), be<uint64_t>(f, at + offsetof(Elf64_Phdr, p_offset)),
           be<uint64_t>(f, at + offsetof(Elf64_Phdr, p_filesz)), be<uint64_t>(f, at + offsetof(Elf64_Phdr, p_memsz))};
    } else {
      if (be<uint32_t>(f, at + offsetof(Elf32_Phdr, p_type)) != PT_LOAD) continue;
      s = {widen(be<uint32_t>(f, at + offsetof(Elf32_Phdr, p_vaddr))), be<uint32_t>(f, at + offsetof(Elf32_Phdr, p_offset)),
           be<uint32_t>(f, at + offsetof(Elf32_Phdr, p_filesz)), be<uint32_t>(f, at + offsetof(Elf32_Phdr, p_memsz))};
    }
    // filesz may not exceed memsz, and the file bytes must lie inside the file; the subtraction
    // form cannot overflow once offset <= size.
    if (s.filesz > s.memsz || s.offset > f.size() || f.size() - s.offset < s.filesz) {
      // The number printed counts the load segments accepted so far.
      con_printf("boot: %s: segment %d lies outside the file\n", name, img.load.size());
      return false;
    }
    img.load.push_back(s);
  }
  if (img.load.empty()) {
    con_printf("boot: %s has nothing to load\n", name);
    return false;
  }
  return true;
}

// Every segment must land in main memory that KAV does not occupy.
bool place_segments(Image& img, const char* name) {
  // Programs may use physical memory from KAV_END up to, but not including, the end of installed
  // memory.
  const uint64_t low = layout::KAV_END;
  const uint64_t high = layout::MEM_BASE + machine::inventory().memory_size;  // exclusive
  for (size_t i = 0; i < img.load.size(); ++i) {
    Segment& s = img.load[i];
    if (!is_unmapped(s.vaddr)) {
      con_printf("boot: %s: segment %d at 0x%x is not in an unmapped window\n", name, i, s.vaddr);
      return false;
    }
    s.pa = unmapped_to_phys(s.vaddr);
    // pa < high is tested first, so high - pa cannot wrap before it is compared with memsz.
    if (s.pa < low || s.pa >= high || high - s.pa < s.memsz) {
      con_printf("boot: %s: segment %d (physical 0x%x, %u bytes) lies outside the memory free for programs "
                 "(0x%x to 0x%x)\n",
                 name, i, s.pa, s.memsz, low, high - 1);
      return false;
    }
  }
  return true;
}

// Writes the segment through its uncached address in three phases: single bytes up to an 8-byte
// boundary with at least 8 bytes left, then whole 64-bit words, then the tail. Bytes past filesz
// are written as zero.
void load_segment(const std::vector<uint8_t>& f, const Segment& s) {
  const uint64_t base = PHYS_TO_UNCACHED(s.pa);
  uint64_t i = 0;
  for (; i < s.memsz; ++i) {
    const uint8_t byte = i < s.filesz ? f[s.offset + i] : 0;
    // The test falls after the byte is fetched but before it is written, so the byte at the
    // aligned address is left for the word loop.
    if (((base + i) & 7) == 0 && s.memsz - i >= 8) break;
    reg_write8(base + i, byte);
  }
  for (; s.memsz - i >= 8; i += 8) {
    uint64_t v = 0;
    // The first byte becomes the most significant, so bytes 01 to 08 make 0x0102030405060708.
    for (unsigned k = 0; k < 8; ++k) v = v << 8 | (i + k < s.filesz ? f[s.offset + i + k] : 0);
    reg_write64(base + i, v);
  }
  for (; i < s.memsz; ++i) reg_write8(base + i, i < s.filesz ? f[s.offset + i] : 0);
}

}  // namespace

// Returns 1 for a usage error or any failure, and also after a full load without -n, since nothing
// is started. Only -n returns 0.
int64_t fw_boot(int argc, char** argv) {
  BootArgs a;
  if (!boot_args(argc, argv, a)) {
    con_printf("usage: boot [-f FILE] [-n] [ARGS]  (FILE is required: there is no default boot device)\n");
    return 1;
  }
  std::vector<uint8_t> file;
  Image img;
  // Each step runs only if the one before it succeeded, and memory is written only after every
  // segment has been placed, so a bad segment leaves memory untouched.
  if (!read_file(a.file, machine::inventory().memory_size, file) || !parse_elf(file, a.file, img) ||
      !place_segments(img, a.file))
    return 1;
  con_printf("boot: %s: big-endian MIPS ELF%d executable, entry 0x%x\n", a.file, img.bits, img.entry);
  for (size_t i = 0; i < img.load.size(); ++i) {
    const Segment& s = img.load[i];
    load_segment(file, s);
    con_printf("  segment %d: %u bytes at 0x%x (physical 0x%x), %u from the file\n", i, s.memsz, s.vaddr, s.pa,
               s.filesz);
  }
  if (a.load_only) {
    con_printf("boot: %s is loaded (-n: not started)\n", a.file);
    return 0;
  }
  con_printf("boot: %s is loaded, but the simulated machine cannot run MIPS code: not started\n", a.file);
  return 1;
}

int64_t fw_reset(int, char**) {
  con_printf("reset: the machine resets; KAV ends\n");
  firmware::reset_machine();
}
