// The processor's exception codes (Cause ExcCode) and the vectors its exceptions go to.
#pragma once

namespace isa {

enum ExcCode : int {
  EXC_INT = 0, EXC_MOD = 1, EXC_TLBL = 2, EXC_TLBS = 3, EXC_ADEL = 4, EXC_ADES = 5,
  EXC_IBE = 6, EXC_DBE = 7, EXC_RI = 10, EXC_CPU = 11, EXC_FPE = 15,
};

enum ExcVector : int { VEC_NORMAL = 1, VEC_UTLB = 2, VEC_XUT = 4, VEC_CACHE_ERROR = 5 };

}  // namespace isa
