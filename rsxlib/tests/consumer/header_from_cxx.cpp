// The header compiles as C++ and its calls link with C linkage.
#include <rsxlib.h>

extern "C" int checkFromCxx(void)
{
    rsx_handle *none = nullptr;
    return rsxQueryDeviceName(none) == nullptr && RSX_SPEED_115200 == 17 ? 0 : 1;
}
