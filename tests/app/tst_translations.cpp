// The English translation is complete: lupdate runs over the current sources into a temporary copy
// of the translation file, so a text added without a translation fails here even when nobody has
// refreshed the file. Every message must then have a finished, non-empty English text that keeps
// the placeholders and the surrounding blanks of its source.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Message
{
    QString context;
    QString source;
    QString translation;
    QString type; // "" when finished; "unfinished", "vanished", "obsolete"
};

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QByteArray &l : f.readAll().split('\n')) {
        if (!l.trimmed().isEmpty())
            lines << QString::fromUtf8(l.trimmed());
    }
    return lines;
}

// Every message of a .ts file; error set when the file does not parse.
QList<Message> readTs(const QString &path, QString &error)
{
    QList<Message> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open ") + path;
        return out;
    }
    QXmlStreamReader xml(&f);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            m = Message{context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            m.type = xml.attributes().value(QLatin1String("type")).toString();
            // Plural forms: each <numerusform> counts; an empty one is an unfinished text.
            m.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            out << m;
        }
    }
    if (xml.hasError())
        error = xml.errorString();
    return out;
}

QStringList placeholders(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("%L?\\d+"));
    QStringList found;
    for (auto it = re.globalMatch(s); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

QString leadingBlanks(const QString &s)
{
    return s.left(s.size() - QString(s).remove(QRegularExpression(QStringLiteral("^\\s+"))).size());
}

QString trailingBlanks(const QString &s)
{
    return s.right(s.size() - QString(s).remove(QRegularExpression(QStringLiteral("\\s+$"))).size());
}

// What is wrong with each message, one line per problem; empty when the translation is complete.
QStringList problems(const QList<Message> &messages)
{
    QStringList out;
    for (const Message &m : messages) {
        const QString where = m.context + QStringLiteral(": \"") + m.source + QStringLiteral("\"");
        if (!m.type.isEmpty()) {
            out << where + QStringLiteral(" is ") + m.type;
            continue;
        }
        if (m.translation.trimmed().isEmpty()) {
            out << where + QStringLiteral(" has an empty translation");
            continue;
        }
        if (placeholders(m.source) != placeholders(m.translation))
            out << where + QStringLiteral(" -> \"") + m.translation
                       + QStringLiteral("\": the placeholders differ");
        if (leadingBlanks(m.source) != leadingBlanks(m.translation)
            || trailingBlanks(m.source) != trailingBlanks(m.translation))
            out << where + QStringLiteral(" -> \"") + m.translation
                       + QStringLiteral("\": the blanks at its ends differ");
    }
    return out;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;

    // Runs lupdate over `sources` into a copy of the committed translation; returns the copy's
    // messages (empty and a failure recorded when lupdate cannot run).
    QList<Message> freshMessages(const QStringList &sources, const QString &name)
    {
        const QString ts = tmp.filePath(name);
        QFile::remove(ts);
        if (!QFile::copy(QStringLiteral(KVZ_TS_FILE), ts)) {
            QTest::qFail("cannot copy the translation file", __FILE__, __LINE__);
            return {};
        }
        QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);
        const QString list = tmp.filePath(name + QStringLiteral(".lst"));
        QFile lf(list);
        if (!lf.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTest::qFail("cannot write the source list", __FILE__, __LINE__);
            return {};
        }
        lf.write(sources.join(QLatin1Char('\n')).toUtf8() + '\n');
        lf.close();

        QStringList args = readLines(QStringLiteral(KVZ_LUPDATE_OPTIONS));
        args << QStringLiteral("@") + list << QStringLiteral("-ts") << ts;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KVZ_LUPDATE), args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            QTest::qFail(qPrintable(QStringLiteral("lupdate failed: ") + p.errorString() + QLatin1Char('\n')
                                    + QString::fromLocal8Bit(p.readAll())),
                         __FILE__, __LINE__);
            return {};
        }
        QString error;
        const QList<Message> messages = readTs(ts, error);
        if (!error.isEmpty())
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return messages;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // A missing tool is a failure, never a skipped check.
        const QFileInfo lupdate(QStringLiteral(KVZ_LUPDATE));
        QVERIFY2(lupdate.isFile() && lupdate.isExecutable(),
                 qPrintable(QStringLiteral("lupdate not found at ") + lupdate.filePath()
                            + QStringLiteral(" (Debian package qt6-l10n-tools)")));
        QVERIFY2(!readLines(QStringLiteral(KVZ_LUPDATE_SOURCES)).isEmpty(), KVZ_LUPDATE_SOURCES);
    }

    void everyTextHasAFinishedEnglishTranslation()
    {
        const QStringList sources = readLines(QStringLiteral(KVZ_LUPDATE_SOURCES));
        const QList<Message> messages = freshMessages(sources, QStringLiteral("current.ts"));
        QVERIFY(!QTest::currentTestFailed());
        // The form and every area with texts are read: a few texts of each must be there.
        const std::pair<const char *, const char *> expected[] = {
            {"OscMainWindow", "Размер кадра"},          // the form
            {"OscMainWindow", "Режим синхронизации"},   // the module tree
            {"SignalParamsPanel", "Параметры сигналов"},
            {"NQxtTableLoggerEngine", "Очистить"},
            {"DevSelectDialog", "Выбор используемых модулей"},
            {"QKvz7", "Ошибка открытия модуля"},
            {"NQGraphInteractor", "Курсоры"}};
        for (const auto &[context, source] : expected) {
            const bool found = std::any_of(messages.cbegin(), messages.cend(), [&](const Message &m) {
                return m.context == QLatin1String(context) && m.source == QString::fromUtf8(source);
            });
            QVERIFY2(found, qPrintable(QString::fromUtf8(source)));
        }
        const QStringList bad = problems(messages);
        QVERIFY2(bad.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 texts lack a proper English translation "
                                           "(run scripts/update-translations, then translate "
                                           "them in translations/kvz7-osc_en.ts):\n  ")
                                .arg(bad.size())
                                .arg(messages.size())
                            + bad.join(QStringLiteral("\n  "))));
    }

    // The check itself: a text that nobody has translated yet is reported by name, and so are a
    // lost placeholder and a lost blank.
    void problemsAreFound()
    {
        const QString src = tmp.filePath(QStringLiteral("NewPanel.cpp"));
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write("#include <QCoreApplication>\n"
                "QString a() { return QCoreApplication::translate(\"NewPanel\", \"Новый текст\"); }\n");
        f.close();
        QStringList sources = readLines(QStringLiteral(KVZ_LUPDATE_SOURCES));
        sources << src;
        const QList<Message> messages = freshMessages(sources, QStringLiteral("with-new.ts"));
        QVERIFY(!QTest::currentTestFailed());
        const QStringList bad = problems(messages);
        QCOMPARE(bad, QStringList{QStringLiteral("NewPanel: \"Новый текст\" is unfinished")});

        const QList<Message> wrong = {
            {QStringLiteral("C"), QStringLiteral("Файл %1"), QStringLiteral("File"), {}},
            {QStringLiteral("C"), QStringLiteral("Канал "), QStringLiteral("Channel"), {}},
            {QStringLiteral("C"), QStringLiteral("Есть"), QString(), {}},
            {QStringLiteral("C"), QStringLiteral("%1: %2"), QStringLiteral("%2: %1"), {}}};
        QCOMPARE(problems(wrong).size(), 3);
    }

    // The compiled translation is built into the program and gives the English texts.
    void builtInTranslationLoads()
    {
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/i18n/kvz7-osc_en.qm")));
        QCOMPARE(t.translate("OscMainWindow", "Размер кадра"), QStringLiteral("Frame size"));
        QCOMPARE(t.translate("OscMainWindow", "Обновить список устройтсв"),
                 QStringLiteral("Refresh module list"));
        QCOMPARE(t.translate("SignalParamsPanel", "кГц"), QStringLiteral("kHz"));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
