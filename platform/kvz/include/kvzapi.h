/*
 * kvzapi: client library of the KVZ crate server.
 *
 * The crate server runs on the local machine and knows a set of crates; each crate has 16 slots,
 * each slot may hold a module. This library lists the crates and reads each crate's information
 * and the type code of the module in every slot. Modules themselves are opened with the module
 * library (kvz7api.h for the KVZ7 ADC module).
 *
 * Use of one connection:
 *   TKVZ h; KVZ_Init(&h);
 *   strcpy(h.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);  (or a crate serial)
 *   h.Channel = 0;
 *   if (KVZ_Open(&h) == KVZ_OK) { ... queries ...; KVZ_Close(&h); }
 *
 * Endpoint: KVZ_Init fills in 127.0.0.1 port 11111. When the environment variable
 * KVZ_SERVER_ENDPOINT holds "127.0.0.1:PORT" (PORT 1..65535), KVZ_Init uses that port instead;
 * this exists so that tests can run servers on free ports side by side. Only the loopback address
 * is accepted; any other value of the variable is ignored.
 *
 * Status codes: every call returns int32_t, KVZ_OK (0) on success, a negative KVZ_ERR_* code
 * otherwise; KVZ_GetErrorString gives its text. The codes share their values with the module
 * library's codes of the same name (KVZ7_ERR_*), so KVZ7_GetErrorString explains them too.
 *
 * Threads: a handle is used by one thread at a time; different handles may be used from
 * different threads at once. Every call that talks to the server returns within
 * KVZ_REPLY_TIMEOUT_MS when the server does not answer.
 *
 * Records are little-endian with the byte offsets given below (checked at compile time).
 */
#ifndef KVZAPI_H
#define KVZAPI_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KVZAPI_BUILDING)
#    define KVZAPI_EXPORT __declspec(dllexport)
#  else
#    define KVZAPI_EXPORT __declspec(dllimport)
#  endif
#else
#  define KVZAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KVZ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define KVZ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Crate serial that addresses the crate server itself (for KVZ_GetCrates). */
#define KVZ_SERVER_CONTROL_SERIAL "#SERVER_CONTROL"
/* Default endpoint of the crate server. */
#define KVZ_DEFAULT_SERVER_IP 0x7F000001u /* 127.0.0.1, first octet in the top byte */
#define KVZ_DEFAULT_SERVER_PORT 11111u
/* Environment variable that overrides the port of the endpoint ("127.0.0.1:PORT"). */
#define KVZ_SERVER_ENDPOINT_ENV "KVZ_SERVER_ENDPOINT"
/* Longest wait for a reply of the server, milliseconds. */
#define KVZ_REPLY_TIMEOUT_MS 3000u

#define KVZ_MAX_CRATES 16
#define KVZ_SLOTS 16
#define KVZ_SERIAL_LEN 16
/* Module type code of the KVZ7 ADC module; 0 marks an empty slot. */
#define KVZ_MODULE_TYPE_KVZ7 0xD2D2u
#define KVZ_MODULE_TYPE_NONE 0x0000u

/* Status codes (shared with kvz7api.h). */
#define KVZ_OK 0
#define KVZ_ERR_NOT_IMPLEMENTED (-1)
#define KVZ_ERR_BAD_ARGUMENT (-2)
#define KVZ_ERR_NOT_INITIALISED (-3)
#define KVZ_ERR_NOT_OPEN (-4)
#define KVZ_ERR_SERVER_UNREACHABLE (-5)
#define KVZ_ERR_CONNECTION_LOST (-6)
#define KVZ_ERR_TIMEOUT (-7)
#define KVZ_ERR_BUSY (-8)
#define KVZ_ERR_NO_CRATE (-9)
#define KVZ_ERR_MALFORMED_MESSAGE (-17)
#define KVZ_ERR_PROTOCOL (-18)
#define KVZ_ERR_ALREADY_OPEN (-26)
#define KVZ_ERR_OUT_OF_MEMORY (-25)
#define KVZ_ERR_INTERNAL (-24)

/* Crate server connection handle, 36 bytes. Prepared by KVZ_Init; the caller then sets
 * CrateSerial and Channel. The other fields belong to the library. */
typedef struct TKVZ
{
    uint16_t Magic;           /* 0: set by KVZ_Init */
    uint16_t ServerPort;      /* 2: endpoint port, set by KVZ_Init */
    uint16_t Reserved0;       /* 4 */
    char CrateSerial[16];     /* 6: crate to address, NUL-terminated; "#SERVER_CONTROL" = the server */
    uint16_t Channel;         /* 22: connection channel, always 0 */
    uint32_t ServerIp;        /* 24: endpoint address, first octet in the top byte */
    uint32_t Session;         /* 28: library connection id, 0 = not open */
    uint32_t Reserved1;       /* 32 */
} TKVZ;

KVZ_STATIC_ASSERT(sizeof(TKVZ) == 36, "TKVZ must be 36 bytes");
KVZ_STATIC_ASSERT(offsetof(TKVZ, CrateSerial) == 6, "TKVZ.CrateSerial at byte 6");
KVZ_STATIC_ASSERT(offsetof(TKVZ, Channel) == 22, "TKVZ.Channel at byte 22");

/* Crate type codes of CrateType. */
#define KVZ_CRATE_TYPE_CA 10
#define KVZ_CRATE_TYPE_CB 21
#define KVZ_CRATE_TYPE_CC 30
#define KVZ_CRATE_TYPE_CD 31

/* Crate information, 64 bytes. */
typedef struct TKVZ_CRATE_INFO
{
    uint8_t CrateType;        /* 0: crate type code (KVZ_CRATE_TYPE_*, others possible) */
    uint8_t SlotCount;        /* 1: number of slots, 16 */
    uint16_t Reserved0;       /* 2 */
    uint32_t ServerVersion;   /* 4: protocol version of the server */
    char CrateSerial[16];     /* 8: the crate's serial, NUL-terminated */
    uint8_t Reserved1[40];    /* 24 */
} TKVZ_CRATE_INFO;

KVZ_STATIC_ASSERT(sizeof(TKVZ_CRATE_INFO) == 64, "TKVZ_CRATE_INFO must be 64 bytes");
KVZ_STATIC_ASSERT(offsetof(TKVZ_CRATE_INFO, CrateType) == 0, "TKVZ_CRATE_INFO.CrateType at byte 0");

/*
 * KVZ_Init: prepares a handle: zeroes it, sets Magic and the endpoint (default or the
 * KVZ_SERVER_ENDPOINT override). Never talks to the server.
 * Returns KVZ_OK, or KVZ_ERR_BAD_ARGUMENT for a null handle. Any thread.
 */
KVZAPI_EXPORT int32_t KVZ_Init(TKVZ *kvz);

/*
 * KVZ_Open: connects to the server and addresses the crate named by CrateSerial (or the server
 * itself for "#SERVER_CONTROL"). Channel must be 0.
 * Returns KVZ_OK; KVZ_ERR_NOT_INITIALISED (no KVZ_Init), KVZ_ERR_ALREADY_OPEN,
 * KVZ_ERR_BAD_ARGUMENT (serial not NUL-terminated within 16 bytes, or Channel not 0),
 * KVZ_ERR_SERVER_UNREACHABLE, KVZ_ERR_NO_CRATE (unknown serial), KVZ_ERR_TIMEOUT,
 * KVZ_ERR_CONNECTION_LOST, KVZ_ERR_MALFORMED_MESSAGE / KVZ_ERR_PROTOCOL (bad reply).
 */
KVZAPI_EXPORT int32_t KVZ_Open(TKVZ *kvz);

/*
 * KVZ_Close: closes the connection. Returns KVZ_OK, or KVZ_ERR_NOT_OPEN when it was not open.
 * The handle may be opened again afterwards.
 */
KVZAPI_EXPORT int32_t KVZ_Close(TKVZ *kvz);

/*
 * KVZ_GetCrates: on a "#SERVER_CONTROL" connection, fills the 16 crate serials known to the
 * server, NUL-terminated; unused entries are all zero (first byte NUL).
 * Returns KVZ_OK, KVZ_ERR_NOT_OPEN, KVZ_ERR_BAD_ARGUMENT (null list, or a crate connection),
 * or a transport code as for KVZ_Open.
 */
KVZAPI_EXPORT int32_t KVZ_GetCrates(TKVZ *kvz, char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN]);

/*
 * KVZ_GetCrateInfo: on a crate connection, fills the crate's information.
 * Returns as KVZ_GetCrates (KVZ_ERR_BAD_ARGUMENT on the server connection).
 */
KVZAPI_EXPORT int32_t KVZ_GetCrateInfo(TKVZ *kvz, TKVZ_CRATE_INFO *info);

/*
 * KVZ_GetCrateModules: on a crate connection, fills the type code of the module in each slot;
 * entry i is slot i + 1, KVZ_MODULE_TYPE_NONE for an empty slot, KVZ_MODULE_TYPE_KVZ7 for a KVZ7.
 * Returns as KVZ_GetCrateInfo.
 */
KVZAPI_EXPORT int32_t KVZ_GetCrateModules(TKVZ *kvz, uint16_t modules[KVZ_SLOTS]);

/*
 * KVZ_GetErrorString: NUL-terminated text of a status code (UTF-8, Russian); never null. The text lives
 * as long as the library is loaded. Any thread.
 */
KVZAPI_EXPORT const char *KVZ_GetErrorString(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* KVZAPI_H */
