<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>AcqSession</name>
    <message>
        <source>Нет связи с сервером крейтов: %1</source>
        <translation>No connection to the crate server: %1</translation>
    </message>
    <message>
        <source>Сбор данных не запущен: ошибка при запуске модулей</source>
        <translation>Acquisition not started: a module failed to start</translation>
    </message>
</context>
<context>
    <name>ChannelEnableBox</name>
    <message>
        <source>Каналы включаются и выключаются только при остановленном сборе</source>
        <translation>Channels can be switched on and off only while acquisition is stopped</translation>
    </message>
</context>
<context>
    <name>DevSelectDialog</name>
    <message>
        <source>Выбор используемых модулей</source>
        <translation>Select modules to use</translation>
    </message>
    <message>
        <source>Модуль</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Серийный номер</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>Слот</source>
        <translation>Slot</translation>
    </message>
    <message>
        <source>Крейт</source>
        <translation>Crate</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл %1</source>
        <translation>Could not save the settings to %1</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
</context>
<context>
    <name>FftPlanner</name>
    <message>
        <source>аварийно завершился</source>
        <translation>crashed</translation>
    </message>
    <message>
        <source>завершился с кодом %1</source>
        <translation>exited with code %1</translation>
    </message>
    <message>
        <source>Планировщик БПФ «%1» для размера %2: %3</source>
        <translation>FFT planner “%1” for size %2: %3</translation>
    </message>
</context>
<context>
    <name>FigureStatsTable</name>
    <message>
        <source>Модуль</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Канал</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Параметр</source>
        <translation>Figure</translation>
    </message>
    <message>
        <source>Последнее</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>Среднее</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>СКО</source>
        <translation>Std. dev.</translation>
    </message>
    <message>
        <source>Мин.</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>Макс.</source>
        <translation>Max.</translation>
    </message>
    <message>
        <source>Кадров</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>Пропущено</source>
        <translation>Left out</translation>
    </message>
    <message>
        <source>DC, В</source>
        <translation>DC, V</translation>
    </message>
    <message>
        <source>RMS, В</source>
        <translation>RMS, V</translation>
    </message>
    <message>
        <source>Частота, Гц</source>
        <translation>Frequency, Hz</translation>
    </message>
    <message>
        <source>SNR, дБ</source>
        <translation>SNR, dB</translation>
    </message>
    <message>
        <source>THD, дБ</source>
        <translation>THD, dB</translation>
    </message>
    <message>
        <source>SINAD, дБ</source>
        <translation>SINAD, dB</translation>
    </message>
    <message>
        <source>SFDR, дБ</source>
        <translation>SFDR, dB</translation>
    </message>
    <message>
        <source>ENOB, бит</source>
        <translation>ENOB, bits</translation>
    </message>
    <message>
        <source>DC, код</source>
        <translation>DC, code</translation>
    </message>
    <message>
        <source>RMS, код</source>
        <translation>RMS, code</translation>
    </message>
</context>
<context>
    <name>NQAxisUnit</name>
    <message>
        <source>п</source>
        <translation>p</translation>
    </message>
    <message>
        <source>н</source>
        <translation>n</translation>
    </message>
    <message>
        <source>мк</source>
        <translation>µ</translation>
    </message>
    <message>
        <source>м</source>
        <translation>m</translation>
    </message>
    <message>
        <source>к</source>
        <translation>k</translation>
    </message>
    <message>
        <source>М</source>
        <translation>M</translation>
    </message>
    <message>
        <source>Г</source>
        <translation>G</translation>
    </message>
    <message>
        <source>Т</source>
        <translation>T</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
</context>
<context>
    <name>NQGraphInteractor</name>
    <message>
        <source>Автомасштаб по X</source>
        <translation>Autoscale X</translation>
    </message>
    <message>
        <source>Автомасштаб по Y</source>
        <translation>Autoscale Y</translation>
    </message>
    <message>
        <source>Курсоры</source>
        <translation>Cursors</translation>
    </message>
    <message>
        <source>Сохранить как PNG…</source>
        <translation>Save as PNG…</translation>
    </message>
    <message>
        <source>Сохранить как PDF…</source>
        <translation>Save as PDF…</translation>
    </message>
    <message>
        <source>Документ PDF (*.pdf)</source>
        <translation>PDF document (*.pdf)</translation>
    </message>
    <message>
        <source>Изображение PNG (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>Сохранить график</source>
        <translation>Save graph</translation>
    </message>
    <message>
        <source>Не удалось записать файл %1</source>
        <translation>Could not write file %1</translation>
    </message>
</context>
<context>
    <name>NQGraphOverlay</name>
    <message>
        <source>X = %1</source>
        <translation>X = %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>ΔX = %1</source>
        <translation>ΔX = %1</translation>
    </message>
    <message>
        <source>1/ΔX = %1</source>
        <translation>1/ΔX = %1</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>X1 = %1</source>
        <translation>X1 = %1</translation>
    </message>
    <message>
        <source>X2 = %1</source>
        <translation>X2 = %1</translation>
    </message>
    <message>
        <source>%1: Y1 = %2, Y2 = %3, ΔY = %4</source>
        <translation>%1: Y1 = %2, Y2 = %3, ΔY = %4</translation>
    </message>
</context>
<context>
    <name>NQxtTableLoggerEngine</name>
    <message>
        <source>Трассировка</source>
        <translation>Trace</translation>
    </message>
    <message>
        <source>Отладка</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Предупреждения</source>
        <translation>Warnings</translation>
    </message>
    <message>
        <source>Ошибки</source>
        <translation>Errors</translation>
    </message>
    <message>
        <source>Критические ошибки</source>
        <translation>Critical errors</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Уровень лога</source>
        <translation>Log level</translation>
    </message>
</context>
<context>
    <name>OscMainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>MainWindow</translation>
    </message>
    <message>
        <source>Сбор данных</source>
        <translation>Acquisition</translation>
    </message>
    <message>
        <source>Модуль</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Окна</source>
        <translation>Windows</translation>
    </message>
    <message>
        <source>Настройки модулей</source>
        <translation>Module settings</translation>
    </message>
    <message>
        <source>Общие настройки</source>
        <translation>General settings</translation>
    </message>
    <message>
        <source>Размер кадра</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>Размер предыстории</source>
        <translation>Pre-trigger size</translation>
    </message>
    <message>
        <source>Делитель частоты АЦП</source>
        <translation>ADC clock divider</translation>
    </message>
    <message>
        <source>Коэффициент прореживания</source>
        <translation>Decimation factor</translation>
    </message>
    <message>
        <source>Дел. частоты  период. сбора</source>
        <translation>Periodic frame divider</translation>
    </message>
    <message>
        <source>Скорость выдачи в интерфейс</source>
        <translation>Interface transfer rate</translation>
    </message>
    <message>
        <source>500 КСлов/c</source>
        <translation>500 kwords/s</translation>
    </message>
    <message>
        <source>200 КСлов/c</source>
        <translation>200 kwords/s</translation>
    </message>
    <message>
        <source>100 КСлов/c</source>
        <translation>100 kwords/s</translation>
    </message>
    <message>
        <source>50 КСлов/c</source>
        <translation>50 kwords/s</translation>
    </message>
    <message>
        <source>25 КСлов/c</source>
        <translation>25 kwords/s</translation>
    </message>
    <message>
        <source>10 КСлов/c</source>
        <translation>10 kwords/s</translation>
    </message>
    <message>
        <source>Разрешение периодеческой посылки статуса</source>
        <translation>Send status periodically</translation>
    </message>
    <message>
        <source>Автоматическая приостановка записи</source>
        <translation>Pause recording automatically</translation>
    </message>
    <message>
        <source>Отображать в кодах АЦП</source>
        <translation>Show ADC codes</translation>
    </message>
    <message>
        <source>Тестовый режим</source>
        <translation>Test mode</translation>
    </message>
    <message>
        <source>Коррекция АЧХ</source>
        <translation>Frequency response correction</translation>
    </message>
    <message>
        <source>Измерение и коррекция смещения нуля</source>
        <translation>Measure and correct zero offset</translation>
    </message>
    <message>
        <source>Параметры модулей</source>
        <translation>Module parameters</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>Рассчитанные значения</source>
        <translation>Computed values</translation>
    </message>
    <message>
        <source>Частота сбора АЦП</source>
        <translation>ADC sampling rate</translation>
    </message>
    <message>
        <source> Гц</source>
        <translation> Hz</translation>
    </message>
    <message>
        <source>Установить</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>Частота следования кадров</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>toolBar</translation>
    </message>
    <message>
        <source>Журнал</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Запуск сбора</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Останов сбора</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Программный запуск кадра</source>
        <translation>Software frame trigger</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>Загрузка прошивки ПЛИС</source>
        <translation>Load FPGA firmware</translation>
    </message>
    <message>
        <source>Обновить список устройтсв</source>
        <translation>Refresh module list</translation>
    </message>
    <message>
        <source>Обновить настройки АЦП</source>
        <translation>Apply ADC settings</translation>
    </message>
    <message>
        <source>Показать панель с настройками модулей</source>
        <translation>Show the module settings panel</translation>
    </message>
    <message>
        <source>Параметры сигналов</source>
        <translation>Signal parameters</translation>
    </message>
    <message>
        <source>Показать панель с параметрами сигналов</source>
        <translation>Show the signal parameters panel</translation>
    </message>
    <message>
        <source>Показать панель с журналом</source>
        <translation>Show the log panel</translation>
    </message>
    <message>
        <source>Гистограмма</source>
        <translation>Histogram</translation>
    </message>
    <message>
        <source>Временной график</source>
        <translation>Time graph</translation>
    </message>
    <message>
        <source>Спектр сигнала</source>
        <translation>Spectrum</translation>
    </message>
    <message>
        <source>Значения дополнительного бита</source>
        <translation>Extra bit values</translation>
    </message>
    <message>
        <source>Отображение значения бита Sync</source>
        <translation>Show the value of the Sync bit</translation>
    </message>
    <message>
        <source>Автоматически обновлять настройки АЦП</source>
        <translation>Apply ADC settings automatically</translation>
    </message>
    <message>
        <source>Приложение запущено</source>
        <translation>Application started</translation>
    </message>
    <message>
        <source>+/- %0 В</source>
        <translation>+/- %0 V</translation>
    </message>
    <message>
        <source>Открытый вход</source>
        <translation>DC coupled</translation>
    </message>
    <message>
        <source>Закрытый вход</source>
        <translation>AC coupled</translation>
    </message>
    <message>
        <source>Собственный ноль</source>
        <translation>Internal zero</translation>
    </message>
    <message>
        <source>Нуль</source>
        <translation>Zero</translation>
    </message>
    <message>
        <source>Вход SYNC</source>
        <translation>SYNC input</translation>
    </message>
    <message>
        <source>Канал АЦП 1</source>
        <translation>ADC channel 1</translation>
    </message>
    <message>
        <source>Канал АЦП 2</source>
        <translation>ADC channel 2</translation>
    </message>
    <message>
        <source>Внутр. событие</source>
        <translation>Internal event</translation>
    </message>
    <message>
        <source>Внутренняя (программная)</source>
        <translation>Internal (software)</translation>
    </message>
    <message>
        <source>Канал 1 (фронт)</source>
        <translation>Channel 1 (rising)</translation>
    </message>
    <message>
        <source>Канал 1 (спад)</source>
        <translation>Channel 1 (falling)</translation>
    </message>
    <message>
        <source>Канал 2 (фронт)</source>
        <translation>Channel 2 (rising)</translation>
    </message>
    <message>
        <source>Канал 2 (спад)</source>
        <translation>Channel 2 (falling)</translation>
    </message>
    <message>
        <source>SYNC IN (фронт)</source>
        <translation>SYNC IN (rising)</translation>
    </message>
    <message>
        <source>SYNC IN (спад)</source>
        <translation>SYNC IN (falling)</translation>
    </message>
    <message>
        <source>Периодический</source>
        <translation>Periodic</translation>
    </message>
    <message>
        <source>Непрерывный сбор</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>Откл.</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Мастер</source>
        <translation>Master</translation>
    </message>
    <message>
        <source>Подчиненный (slave)</source>
        <translation>Slave</translation>
    </message>
    <message>
        <source>Канал </source>
        <translation>Channel </translation>
    </message>
    <message>
        <source>Диапазон</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>Режим</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Ниж. ур. синхр.</source>
        <translation>Lower trigger level</translation>
    </message>
    <message>
        <source>Верх. ур. синхр.</source>
        <translation>Upper trigger level</translation>
    </message>
    <message>
        <source>Спец. бит</source>
        <translation>Extra bit</translation>
    </message>
    <message>
        <source>Режим синхронизации</source>
        <translation>Trigger mode</translation>
    </message>
    <message>
        <source>Работа в группе</source>
        <translation>Group mode</translation>
    </message>
    <message>
        <source>Настройки синхронизации</source>
        <translation>Trigger settings</translation>
    </message>
    <message>
        <source>Выбор прошивки</source>
        <translation>Select firmware</translation>
    </message>
    <message>
        <source>Прошивка ПЛИС (*.rbf)</source>
        <translation>FPGA firmware (*.rbf)</translation>
    </message>
    <message>
        <source>Завершение загрузки</source>
        <translation>Loading finished</translation>
    </message>
    <message>
        <source>Прошивка загружена успешно!</source>
        <translation>Firmware loaded successfully.</translation>
    </message>
    <message>
        <source>Поиск модулей...</source>
        <translation>Searching for modules…</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Не было найденно ни одного модуля KVZ7.</source>
        <translation>No KVZ7 module was found.</translation>
    </message>
    <message>
        <source>Для дальнейшей работы подключите нужный модуль и нажмите </source>
        <translation>To continue, connect a module and choose </translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки в файл %1</source>
        <translation>Could not save the settings to %1</translation>
    </message>
    <message>
        <source>Файл настроек %1 повреждён: настройки сброшены, повреждённый файл сохранён как %2</source>
        <translation>Settings file %1 is damaged: settings reset to defaults, the damaged file kept as %2</translation>
    </message>
    <message>
        <source>Файл настроек %1 повреждён и не может быть сохранён отдельно: настройки из него не прочитаны</source>
        <translation>Settings file %1 is damaged and could not be set aside: no settings were read from it</translation>
    </message>
    <message>
        <source>Перевод интерфейса не загружен, язык остаётся прежним</source>
        <translation>The interface translation could not be loaded; the language stays as it was</translation>
    </message>
    <message>
        <source>Перевод стандартных текстов Qt не найден (пакет qt6-translations-l10n): кнопки диалогов останутся на английском</source>
        <translation>Qt&apos;s own translation was not found (package qt6-translations-l10n): dialog buttons stay in English</translation>
    </message>
    <message>
        <source>Язык / Language</source>
        <translation>Язык / Language</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Тема</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>Тёмная</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Светлая</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Нет связи с сервером крейтов</source>
        <translation>No connection to the crate server</translation>
    </message>
    <message>
        <source>Сервер крейтов не отвечает: %1.</source>
        <translation>The crate server does not respond: %1.</translation>
    </message>
    <message>
        <source>Запустите сервер крейтов и снова нажмите &quot;Старт&quot;: модули будут открыты заново, обновлять список устройств не нужно.</source>
        <translation>Start the crate server and press &quot;Start&quot; again: the modules will be reopened, there is no need to refresh the module list.</translation>
    </message>
    <message>
        <source>Язык интерфейса изменён; записи журнала, сделанные раньше, остаются на прежнем языке, значения на панели параметров сменят язык со следующим кадром</source>
        <translation>Interface language changed; earlier log records keep their language, the values in the signal parameters panel change with the next frame</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>с</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Гц</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>В</source>
        <translation>V</translation>
    </message>
    <message>
        <source>Код АЦП</source>
        <translation>ADC code</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>Амплитуда</source>
        <translation>Amplitude</translation>
    </message>
    <message>
        <source>дБ</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>%1 кан. %2</source>
        <translation>%1 ch. %2</translation>
    </message>
</context>
<context>
    <name>QKvz7</name>
    <message>
        <source>, Слот </source>
        <translation>, slot </translation>
    </message>
    <message>
        <source>, верcии прош.: PLD = </source>
        <translation>, firmware versions: PLD = </translation>
    </message>
    <message>
        <source>, ПЛИС = </source>
        <translation>, FPGA = </translation>
    </message>
    <message>
        <source>Ошибка тестового счетчика</source>
        <translation>Test counter mismatch</translation>
    </message>
    <message>
        <source>Не было статусов от модуля за заданный интервал</source>
        <translation>No status from the module within the set interval</translation>
    </message>
    <message>
        <source>Неверный размер принятого кадра!</source>
        <translation>Received frame has the wrong size</translation>
    </message>
    <message>
        <source>Ошибка открытия модуля</source>
        <translation>Could not open the module</translation>
    </message>
    <message>
        <source>Ошибка установки настроек АЦП</source>
        <translation>Could not apply the ADC settings</translation>
    </message>
    <message>
        <source>Установлены настройки модуля</source>
        <translation>Module settings applied</translation>
    </message>
    <message>
        <source>Начата загрузка ПЛИС</source>
        <translation>FPGA loading started</translation>
    </message>
    <message>
        <source>Ошибка загрузки прошивки ПЛИС</source>
        <translation>FPGA firmware loading failed</translation>
    </message>
    <message>
        <source>Загрузка ПЛИС завершена</source>
        <translation>FPGA loading finished</translation>
    </message>
    <message>
        <source>Ошибка запуска модуля</source>
        <translation>Could not start the module</translation>
    </message>
    <message>
        <source>Запущен сбор данных</source>
        <translation>Acquisition started</translation>
    </message>
    <message>
        <source>Ошибка измерения собственного нуля</source>
        <translation>Zero offset measurement failed</translation>
    </message>
    <message>
        <source>Успешно завершено измерение собственного нуля</source>
        <translation>Zero offset measured</translation>
    </message>
    <message>
        <source>Ошибка приема данных</source>
        <translation>Data receive error</translation>
    </message>
    <message>
        <source>Ошибка обработки данных</source>
        <translation>Data processing error</translation>
    </message>
    <message>
        <source>Ошибка останова модуля</source>
        <translation>Could not stop the module</translation>
    </message>
    <message>
        <source>Сбор данных остановлен</source>
        <translation>Acquisition stopped</translation>
    </message>
    <message>
        <source>Связь с сервером крейтов была потеряна, модуль открывается заново</source>
        <translation>Connection to the crate server was lost; reopening the module</translation>
    </message>
</context>
<context>
    <name>RecordingControl</name>
    <message>
        <source>Запись кадров в файл</source>
        <translation>Record frames to a file</translation>
    </message>
    <message>
        <source>Записи kvz7-osc (*.h5)</source>
        <translation>kvz7-osc recordings (*.h5)</translation>
    </message>
    <message>
        <source>Запись в файл %1 начнётся при запуске сбора</source>
        <translation>Recording to %1 will begin when acquisition starts</translation>
    </message>
    <message>
        <source>Не удалось начать запись в файл %1: ни у одного модуля нет включённых каналов</source>
        <translation>Could not start recording to %1: no module has an enabled channel</translation>
    </message>
    <message>
        <source>Не удалось начать запись в файл %1: %2</source>
        <translation>Could not start recording to %1: %2</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Запись в файл %1 начата</source>
        <translation>Recording to %1 started</translation>
    </message>
    <message>
        <source>Запись в файл %1 закончена: кадров %2, не записано %3</source>
        <translation>Recording to %1 finished: %2 frames, %3 not recorded</translation>
    </message>
    <message>
        <source>Запись прекращена</source>
        <translation>Recording stopped</translation>
    </message>
    <message>
        <source>Сбор данных продолжается; файл читается до последнего записанного кадра.</source>
        <translation>Acquisition goes on; the file can be read up to the last recorded frame.</translation>
    </message>
    <message>
        <source>Запись: %1 — начнётся при запуске сбора</source>
        <translation>Recording: %1 — begins when acquisition starts</translation>
    </message>
    <message>
        <source>Запись: %1</source>
        <translation>Recording: %1</translation>
    </message>
    <message>
        <source>Записано: %1</source>
        <translation>Recorded: %1</translation>
    </message>
    <message>
        <source>кадров %1</source>
        <translation>%1 frames</translation>
    </message>
    <message>
        <source>%1 МБ</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 МБ/с</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>не записано %1</source>
        <translation>%1 not recorded</translation>
    </message>
    <message>
        <source>свободно %1 ГБ</source>
        <translation>%1 GB free</translation>
    </message>
    <message>
        <source>Записывать все кадры всех модулей в файл</source>
        <translation>Record every frame of every module to a file</translation>
    </message>
</context>
<context>
    <name>RecordingFile</name>
    <message>
        <source>Не удалось подготовить файл записи</source>
        <translation>Could not prepare the recording file</translation>
    </message>
    <message>
        <source>Не удалось создать файл записи %1</source>
        <translation>Could not create the recording file %1</translation>
    </message>
    <message>
        <source>Не удалось записать атрибуты файла</source>
        <translation>Could not write the file attributes</translation>
    </message>
    <message>
        <source>Не удалось создать группу модулей</source>
        <translation>Could not create the modules group</translation>
    </message>
    <message>
        <source>Не удалось открыть файл для чтения во время записи</source>
        <translation>Could not open the file for reading while recording</translation>
    </message>
    <message>
        <source>Неверное описание модуля «%1»: нужен серийный номер, размер кадра и хотя бы один канал</source>
        <translation>Invalid description of module “%1”: a serial number, a frame size and at least one channel are required</translation>
    </message>
    <message>
        <source>Не удалось создать группу модуля %1</source>
        <translation>Could not create the group of module %1</translation>
    </message>
    <message>
        <source>Не удалось записать атрибуты модуля %1</source>
        <translation>Could not write the attributes of module %1</translation>
    </message>
    <message>
        <source>Не удалось создать наборы данных модуля %1</source>
        <translation>Could not create the datasets of module %1</translation>
    </message>
    <message>
        <source>Не удалось узнать размер файла записи</source>
        <translation>Could not determine the size of the recording file</translation>
    </message>
    <message>
        <source>достигнут предел размера файла (%1 байт)</source>
        <translation>file size limit reached (%1 bytes)</translation>
    </message>
    <message>
        <source>на диске не осталось места</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>Не удалось записать кадр</source>
        <translation>Could not write the frame</translation>
    </message>
    <message>
        <source>Не удалось записать число пропущенных кадров</source>
        <translation>Could not write the number of dropped frames</translation>
    </message>
    <message>
        <source>Не удалось сбросить файл записи на диск</source>
        <translation>Could not flush the recording file to disk</translation>
    </message>
    <message>
        <source>Не удалось закрыть файл записи</source>
        <translation>Could not close the recording file</translation>
    </message>
</context>
<context>
    <name>RecordingReader</name>
    <message>
        <source>Файл %1 не найден</source>
        <translation>File %1 not found</translation>
    </message>
    <message>
        <source>Файл %1 не является записью kvz7-osc (это не файл HDF5)</source>
        <translation>File %1 is not a kvz7-osc recording (not an HDF5 file)</translation>
    </message>
    <message>
        <source>Не удалось открыть файл %1</source>
        <translation>Could not open file %1</translation>
    </message>
    <message>
        <source>Файл %1 не является записью kvz7-osc</source>
        <translation>File %1 is not a kvz7-osc recording</translation>
    </message>
    <message>
        <source>Запись %1 имеет версию формата %2; эта программа читает версии до %3</source>
        <translation>Recording %1 has format version %2; this program reads versions up to %3</translation>
    </message>
    <message>
        <source>В записи %1 нет группы модулей</source>
        <translation>Recording %1 has no modules group</translation>
    </message>
    <message>
        <source>Не удалось прочитать группу модулей записи %1</source>
        <translation>Could not read the modules group of recording %1</translation>
    </message>
    <message>
        <source>Не удалось открыть группу модуля %1 записи %2</source>
        <translation>Could not open the group of module %1 in recording %2</translation>
    </message>
    <message>
        <source>Группа модуля %1 записи %2 повреждена или неполна</source>
        <translation>The group of module %1 in recording %2 is damaged or incomplete</translation>
    </message>
    <message>
        <source>Запись не открыта</source>
        <translation>No recording is open</translation>
    </message>
    <message>
        <source>Не удалось обновить сведения записи</source>
        <translation>Could not refresh the recording information</translation>
    </message>
    <message>
        <source>В записи нет кадра %1 модуля %2</source>
        <translation>The recording has no frame %1 of module %2</translation>
    </message>
    <message>
        <source>Не удалось прочитать кадр %1</source>
        <translation>Could not read frame %1</translation>
    </message>
    <message>
        <source>Не хватает памяти для кадра %1</source>
        <translation>Not enough memory for frame %1</translation>
    </message>
</context>
<context>
    <name>RecordingWriter</name>
    <message>
        <source>Модуль %1 указан дважды</source>
        <translation>Module %1 is given twice</translation>
    </message>
    <message>
        <source>Нет модулей для записи</source>
        <translation>No modules to record</translation>
    </message>
    <message>
        <source>Файл записи %1 удалён или заменён</source>
        <translation>Recording file %1 was deleted or replaced</translation>
    </message>
    <message>
        <source>Запись в файл %1 прекращена: %2</source>
        <translation>Recording to %1 stopped: %2</translation>
    </message>
</context>
<context>
    <name>ReplayBar</name>
    <message>
        <source>Предыдущий кадр</source>
        <translation>Previous frame</translation>
    </message>
    <message>
        <source>Воспроизведение</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Следующий кадр</source>
        <translation>Next frame</translation>
    </message>
    <message>
        <source>Закрыть запись</source>
        <translation>Close recording</translation>
    </message>
    <message>
        <source>Как можно быстрее</source>
        <translation>As fast as possible</translation>
    </message>
    <message>
        <source>Воспроизводить без пауз, а не в темпе записи</source>
        <translation>Play without pauses instead of at the recorded pace</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>ReplayControl</name>
    <message>
        <source>Открыть запись…</source>
        <translation>Open recording…</translation>
    </message>
    <message>
        <source>Воспроизведение записи</source>
        <translation>Recording playback</translation>
    </message>
    <message>
        <source>Открыть запись</source>
        <translation>Open recording</translation>
    </message>
    <message>
        <source>Записи kvz7-osc (*.h5 *.hdf5);;Все файлы (*)</source>
        <translation>kvz7-osc recordings (*.h5 *.hdf5);;All files (*)</translation>
    </message>
    <message>
        <source>Открытие записи</source>
        <translation>Opening a recording</translation>
    </message>
    <message>
        <source>Запись не открыта: %1</source>
        <translation>Recording not opened: %1</translation>
    </message>
    <message>
        <source>Запись не открыта: в файле %1 нет ни одного кадра</source>
        <translation>Recording not opened: file %1 holds no frame</translation>
    </message>
    <message>
        <source>Открыта запись %1: модулей %2, кадров %3</source>
        <translation>Opened recording %1: %2 modules, %3 frames</translation>
    </message>
    <message>
        <source>Запись %1 закрыта</source>
        <translation>Recording %1 closed</translation>
    </message>
    <message>
        <source>Кадр %1 записи не прочитан: %2</source>
        <translation>Frame %1 of the recording could not be read: %2</translation>
    </message>
    <message>
        <source>Кадр %1 из %2</source>
        <translation>Frame %1 of %2</translation>
    </message>
    <message>
        <source>№ %1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source>+%1 с</source>
        <translation>+%1 s</translation>
    </message>
</context>
<context>
    <name>SignalParamsPanel</name>
    <message>
        <source>Параметры сигналов</source>
        <translation>Signal parameters</translation>
    </message>
    <message>
        <source>Модуль</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Канал</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Цвет</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>SNR, дБ</source>
        <translation>SNR, dB</translation>
    </message>
    <message>
        <source>THD, дБ</source>
        <translation>THD, dB</translation>
    </message>
    <message>
        <source>SINAD, дБ</source>
        <translation>SINAD, dB</translation>
    </message>
    <message>
        <source>SFDR, дБ</source>
        <translation>SFDR, dB</translation>
    </message>
    <message>
        <source>ENOB, бит</source>
        <translation>ENOB, bits</translation>
    </message>
    <message>
        <source>Кадров</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>Частота, Гц</source>
        <translation>Frequency, Hz</translation>
    </message>
    <message>
        <source>код</source>
        <translation>code</translation>
    </message>
    <message>
        <source>В</source>
        <translation>V</translation>
    </message>
    <message>
        <source>, Слот </source>
        <translation>, slot </translation>
    </message>
    <message>
        <source>Кадр не анализировался</source>
        <translation>Frame not analysed</translation>
    </message>
    <message>
        <source>Слишком мало отсчётов для спектра</source>
        <translation>Too few samples for a spectrum</translation>
    </message>
    <message>
        <source>В кадре меньше трёх периодов основной частоты: увеличьте размер кадра</source>
        <translation>Fewer than three periods of the fundamental in the frame: increase the frame size</translation>
    </message>
    <message>
        <source>Основная частота в главном лепестке постоянной составляющей: увеличьте размер кадра</source>
        <translation>Fundamental lies in the DC component&apos;s main lobe: increase the frame size</translation>
    </message>
    <message>
        <source>Другая составляющая в главном лепестке основной частоты</source>
        <translation>Another component lies in the fundamental&apos;s main lobe</translation>
    </message>
    <message>
        <source>Нет составляющей, заметно превышающей шум</source>
        <translation>No component clearly above the noise</translation>
    </message>
    <message>
        <source>Входной сигнал ограничен: отсчёты на пределе диапазона</source>
        <translation>Input clipped: samples at the range limit</translation>
    </message>
    <message>
        <source>Окно не подходит для этого измерения</source>
        <translation>The window does not suit this measurement</translation>
    </message>
    <message>
        <source>Ошибка математической библиотеки</source>
        <translation>Math library error</translation>
    </message>
    <message>
        <source>Основная частота слишком близка к половине частоты дискретизации</source>
        <translation>Fundamental too close to half the sampling rate</translation>
    </message>
    <message>
        <source>Значение недостоверно</source>
        <translation>Value not valid</translation>
    </message>
    <message>
        <source>МГц</source>
        <translation>MHz</translation>
    </message>
    <message>
        <source>кГц</source>
        <translation>kHz</translation>
    </message>
    <message>
        <source>Гц</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Канал </source>
        <translation>Channel </translation>
    </message>
    <message>
        <source>Выбор цвета для отображения канала на графике</source>
        <translation>Choose the colour of the channel on the graphs</translation>
    </message>
</context>
<context>
    <name>SpectrumControl</name>
    <message>
        <source>Амплитуда</source>
        <translation>Amplitude</translation>
    </message>
    <message>
        <source>Прямоугольное</source>
        <translation>Rectangular</translation>
    </message>
    <message>
        <source>Ханна</source>
        <translation>Hann</translation>
    </message>
    <message>
        <source>Хэмминга</source>
        <translation>Hamming</translation>
    </message>
    <message>
        <source>Блэкмана</source>
        <translation>Blackman</translation>
    </message>
    <message>
        <source>Блэкмана–Харриса, 4 члена</source>
        <translation>Blackman–Harris, 4 terms</translation>
    </message>
    <message>
        <source>С плоской вершиной</source>
        <translation>Flat top</translation>
    </message>
    <message>
        <source>Наттолла, 4 члена</source>
        <translation>Nuttall, 4 terms</translation>
    </message>
    <message>
        <source>Блэкмана–Харриса, 7 членов</source>
        <translation>Blackman–Harris, 7 terms</translation>
    </message>
    <message>
        <source>Спектр</source>
        <translation>Spectrum</translation>
    </message>
    <message>
        <source>Окно спектра</source>
        <translation>Spectrum window</translation>
    </message>
    <message>
        <source>Усреднение</source>
        <translation>Averaging</translation>
    </message>
    <message>
        <source>Без усреднения</source>
        <translation>No averaging</translation>
    </message>
    <message>
        <source>Линейное по N кадрам</source>
        <translation>Linear over N frames</translation>
    </message>
    <message>
        <source>Экспоненциальное</source>
        <translation>Exponential</translation>
    </message>
    <message>
        <source>Число кадров…</source>
        <translation>Number of frames…</translation>
    </message>
    <message>
        <source>Кадров в среднем:</source>
        <translation>Frames in the average:</translation>
    </message>
    <message>
        <source>Вес нового кадра…</source>
        <translation>Weight of a new frame…</translation>
    </message>
    <message>
        <source>Вес нового кадра (0…1):</source>
        <translation>Weight of a new frame (0…1):</translation>
    </message>
    <message>
        <source>Параметры по усреднённому спектру</source>
        <translation>Figures from the averaged spectrum</translation>
    </message>
    <message>
        <source>Сбросить усреднение</source>
        <translation>Reset averaging</translation>
    </message>
    <message>
        <source>Удержание максимума</source>
        <translation>Peak hold</translation>
    </message>
    <message>
        <source>Сбросить максимум</source>
        <translation>Reset peak hold</translation>
    </message>
    <message>
        <source>Удержание минимума</source>
        <translation>Minimum hold</translation>
    </message>
    <message>
        <source>Сбросить минимум</source>
        <translation>Reset minimum hold</translation>
    </message>
    <message>
        <source>Единицы спектра</source>
        <translation>Spectrum units</translation>
    </message>
    <message>
        <source>Статистика параметров</source>
        <translation>Figure statistics</translation>
    </message>
    <message>
        <source>Кадров в статистике…</source>
        <translation>Frames in the statistics…</translation>
    </message>
    <message>
        <source>Последних кадров (0 — все с последнего сброса):</source>
        <translation>Last frames (0: all since the last reset):</translation>
    </message>
    <message>
        <source>Сбросить статистику</source>
        <translation>Reset statistics</translation>
    </message>
    <message>
        <source>, макс.</source>
        <translation>, max.</translation>
    </message>
    <message>
        <source>, мин.</source>
        <translation>, min.</translation>
    </message>
</context>
<context>
    <name>SpectrumUnits</name>
    <message>
        <source>дБFS</source>
        <translation>dBFS</translation>
    </message>
    <message>
        <source>дБВ</source>
        <translation>dBV</translation>
    </message>
    <message>
        <source>дБм (50 Ом)</source>
        <translation>dBm (50 Ω)</translation>
    </message>
    <message>
        <source>В/√Гц</source>
        <translation>V/√Hz</translation>
    </message>
</context>
</TS>
