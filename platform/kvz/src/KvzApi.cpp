// kvzapi: crate server connection (first version: handle preparation only).
#include "kvzapi.h"

#include "ErrorText.h"

#include <cstring>

extern "C" {

int32_t KVZ_Init(TKVZ *kvz)
{
    if (!kvz)
        return KVZ_ERR_BAD_ARGUMENT;
    std::memset(kvz, 0, sizeof *kvz);
    return KVZ_OK;
}

int32_t KVZ_Open(TKVZ *) { return KVZ_ERR_NOT_IMPLEMENTED; }
int32_t KVZ_Close(TKVZ *) { return KVZ_ERR_NOT_IMPLEMENTED; }
int32_t KVZ_GetCrates(TKVZ *, char[KVZ_MAX_CRATES][KVZ_SERIAL_LEN]) { return KVZ_ERR_NOT_IMPLEMENTED; }
int32_t KVZ_GetCrateInfo(TKVZ *, TKVZ_CRATE_INFO *) { return KVZ_ERR_NOT_IMPLEMENTED; }
int32_t KVZ_GetCrateModules(TKVZ *, uint16_t[KVZ_SLOTS]) { return KVZ_ERR_NOT_IMPLEMENTED; }
const char *KVZ_GetErrorString(int32_t code) { return kvz::errorText(code); }

} // extern "C"
