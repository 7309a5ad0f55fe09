// Texts of the status codes shared by both client libraries.
#include "ErrorText.h"

#include "kvz7api.h"

namespace kvz {

// Each case returns a string literal, so the pointer stays valid while the library is loaded and
// the caller must not free it. No buffer or lock is involved, and threads may call this at the
// same time.
const char *errorText(int32_t code)
{
    // The compiler rejects two cases of equal value, so a clash between codes shows up at build
    // time. A code added without a case here falls through to the default text.
    switch (code) {
    case KVZ7_OK: return "Успешно";
    case KVZ7_ERR_NOT_IMPLEMENTED: return "Функция не поддерживается";
    case KVZ7_ERR_BAD_ARGUMENT: return "Неверный аргумент вызова";
    // For a handle whose Magic does not match; the next text is for a prepared handle whose
    // session number is not in the registry.
    case KVZ7_ERR_NOT_INITIALISED: return "Дескриптор не подготовлен (нет вызова Init)";
    case KVZ7_ERR_NOT_OPEN: return "Модуль не открыт";
    case KVZ7_ERR_SERVER_UNREACHABLE: return "Сервер крейтов недоступен";
    case KVZ7_ERR_CONNECTION_LOST: return "Связь с сервером крейтов потеряна";
    case KVZ7_ERR_TIMEOUT: return "Нет ответа за отведенное время";
    case KVZ7_ERR_MODULE_BUSY: return "Модуль занят другим клиентом";
    case KVZ7_ERR_NO_CRATE: return "Крейт с таким серийным номером не найден";
    case KVZ7_ERR_NO_MODULE: return "В слоте нет модуля KVZ7";
    case KVZ7_ERR_FPGA_NOT_LOADED: return "Прошивка ПЛИС не загружена";
    // readFirmwareFile separates these three: missing means ENOENT or ENOTDIR, unreadable covers
    // other file errors and paths that are not regular files, and invalid means a size out of
    // bounds or content that checkFirmwareImage refuses.
    case KVZ7_ERR_FPGA_FILE_MISSING: return "Файл прошивки ПЛИС не найден";
    case KVZ7_ERR_FPGA_FILE_UNREADABLE: return "Файл прошивки ПЛИС не читается";
    case KVZ7_ERR_FPGA_FILE_INVALID: return "Файл не является прошивкой ПЛИС модуля KVZ7";
    case KVZ7_ERR_FPGA_LOAD_FAILED: return "Модуль не принял прошивку ПЛИС";
    case KVZ7_ERR_BAD_CONFIG: return "Неверная конфигурация модуля";
    case KVZ7_ERR_MALFORMED_MESSAGE: return "Искаженное сообщение от сервера крейтов";
    case KVZ7_ERR_PROTOCOL: return "Нарушение протокола сервера крейтов";
    case KVZ7_ERR_BAD_WORD: return "Неверное слово данных в кадре";
    case KVZ7_ERR_BAD_STATUS_WORD: return "Неверное слово статуса кадра";
    case KVZ7_ERR_NOT_STARTED: return "Сбор данных не запущен";
    case KVZ7_ERR_WRONG_SYNC_MODE: return "Программный запуск кадра невозможен в этом режиме синхронизации";
    case KVZ7_ERR_OPEN_REFUSED: return "Модуль отказал в открытии";
    case KVZ7_ERR_INTERNAL: return "Внутренняя ошибка библиотеки";
    case KVZ7_ERR_OUT_OF_MEMORY: return "Недостаточно памяти";
    case KVZ7_ERR_ALREADY_OPEN: return "Уже открыто";
    case KVZ7_ERR_STARTED: return "Операция невозможна во время сбора данных";
    case KVZ7_ERR_ZERO_OFFSET_FAILED: return "Не удалось измерить собственный ноль";
    // From here to KVZ7_ERR_BAD_SYNC_LEVEL the text ends with the configuration field concerned,
    // which the general KVZ7_ERR_BAD_CONFIG text cannot tell.
    case KVZ7_ERR_BAD_FRAME_SIZE: return "Неверный размер кадра (FrameSize)";
    case KVZ7_ERR_BAD_HIST_SIZE: return "Неверный размер предыстории (HistSize)";
    case KVZ7_ERR_BAD_SYNC_MODE: return "Неверный режим синхронизации (SyncMode)";
    case KVZ7_ERR_BAD_GROUP_MODE: return "Неверный режим работы в группе (GroupMode)";
    case KVZ7_ERR_BAD_ADC_FREQ_DIV: return "Неверный делитель частоты АЦП (AdcFreqDiv)";
    case KVZ7_ERR_BAD_ADC_DCM_CNT: return "Неверный коэффициент децимации (AdcDcmCnt)";
    case KVZ7_ERR_BAD_FRAME_FREQ_DIV: return "Неверный делитель частоты кадров (FrameFreqDiv)";
    case KVZ7_ERR_BAD_FLAGS: return "Неверные флаги конфигурации (Flags)";
    case KVZ7_ERR_BAD_TRANSF_RATE: return "Неверная скорость интерфейса (IntfTransfRate)";
    case KVZ7_ERR_BAD_RANGE: return "Неверный диапазон канала (Range)";
    case KVZ7_ERR_BAD_MODE: return "Неверный режим входа канала (Mode)";
    case KVZ7_ERR_BAD_DATA_BIT_MODE: return "Неверный режим спец. бита (DataBitMode)";
    case KVZ7_ERR_BAD_SYNC_LEVEL: return "Неверный уровень синхронизации (SyncLevelL/H)";
    case KVZ7_ERR_NO_CHANNEL: return "Не включен ни один канал";
    case KVZ7_ERR_TEST_MODE_CONFIG: return "Тестовый режим требует только канал 1 и делители 0";
    // Keeps the result non-null for any number, so callers can print it unchecked.
    default: return "Неизвестная ошибка";
    }
}

} // namespace kvz
