#ifndef WINDOWS_SUPPORT_H
#define WINDOWS_SUPPORT_H

// What the window tests share: a fixture opened the way the project handler
// opens it, the raw header tables read straight from the file's bytes, and
// readelf's view of the same file.

#include "elfdata.h"
#include "openedelf.h"
#include "projectelf.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <functional>

// A compiled fixture opened as the intake opens it.
class OpenedFixture
{
public:
    explicit OpenedFixture(const QString& name)
    {
        QFile file(fixturePath(name));
        result = opened.open(file);
        project = opened.getProjectElf();
        elfData = opened.getElfData();
    }

    OpenedElf opened;
    OpenedElf::Result result;
    ProjectElf* project;
    ElfData* elfData;
};

// Answers the modal windows that open while it lives, one after the other, from
// a timer: no test waits for a person, and a modal window left over is closed.
class ModalAnswers : public QObject
{
public:
    explicit ModalAnswers(std::function<void(QWidget*)> answerModal) : answer(std::move(answerModal))
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswers::_poll);
        timer.start(5);
    }

private:
    void _poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled)
            return;
        handled = modal;
        answer(modal);
    }

    std::function<void(QWidget*)> answer;
    QTimer timer;
    QPointer<QWidget> handled;
};

// A value as the windows show stored values: its bytes most significant first,
// leading zero bytes dropped, two lower-case digits a byte ("" for zero).
inline QString valueDigits(quint64 value)
{
    QString digits = value ? QString::number(value, 16) : QString();
    if (digits.size() % 2)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

inline QString hexShown(quint64 value)
{
    return QStringLiteral("0x") + valueDigits(value);
}

// The ELF64 little-endian header tables, read from the bytes by the test itself.
struct RawElf
{
    struct Program
    {
        quint32 type, flags;
        quint64 offset, vaddr, paddr, filesz, memsz, align;
    };
    struct Section
    {
        quint32 name, type;
        quint64 flags, addr, offset, size;
        quint32 link, info;
        quint64 addralign, entsize;
    };

    explicit RawElf(const QByteArray& bytes)
    {
        const uchar* b = reinterpret_cast<const uchar*>(bytes.constData());
        type = qFromLittleEndian<quint16>(b + 16);
        machine = qFromLittleEndian<quint16>(b + 18);
        version = qFromLittleEndian<quint32>(b + 20);
        entry = qFromLittleEndian<quint64>(b + 24);
        phoff = qFromLittleEndian<quint64>(b + 32);
        shoff = qFromLittleEndian<quint64>(b + 40);
        flags = qFromLittleEndian<quint32>(b + 48);
        ehsize = qFromLittleEndian<quint16>(b + 52);
        phentsize = qFromLittleEndian<quint16>(b + 54);
        phnum = qFromLittleEndian<quint16>(b + 56);
        shentsize = qFromLittleEndian<quint16>(b + 58);
        shnum = qFromLittleEndian<quint16>(b + 60);
        shstrndx = qFromLittleEndian<quint16>(b + 62);
        for (int i = 0; i < phnum; ++i) {
            const uchar* p = b + phoff + 56 * i;
            programs.append({qFromLittleEndian<quint32>(p), qFromLittleEndian<quint32>(p + 4),
                             qFromLittleEndian<quint64>(p + 8), qFromLittleEndian<quint64>(p + 16),
                             qFromLittleEndian<quint64>(p + 24), qFromLittleEndian<quint64>(p + 32),
                             qFromLittleEndian<quint64>(p + 40), qFromLittleEndian<quint64>(p + 48)});
        }
        for (int i = 0; i < shnum; ++i) {
            const uchar* s = b + shoff + 64 * i;
            sections.append({qFromLittleEndian<quint32>(s), qFromLittleEndian<quint32>(s + 4),
                             qFromLittleEndian<quint64>(s + 8), qFromLittleEndian<quint64>(s + 16),
                             qFromLittleEndian<quint64>(s + 24), qFromLittleEndian<quint64>(s + 32),
                             qFromLittleEndian<quint32>(s + 40), qFromLittleEndian<quint32>(s + 44),
                             qFromLittleEndian<quint64>(s + 48), qFromLittleEndian<quint64>(s + 56)});
        }
    }

    quint16 type, machine;
    quint32 version;
    quint64 entry, phoff, shoff;
    quint32 flags;
    quint16 ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
    QList<Program> programs;
    QList<Section> sections;
};

inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QStringList readelfLines(const QString& option, const QString& fixture)
{
    return runTool(QStringLiteral("readelf"), {option, QStringLiteral("-W"), fixturePath(fixture)})
        .split(QLatin1Char('\n'));
}

// Section names in section order, as readelf prints them (index 0 unnamed).
inline QStringList readelfSectionNames(const QString& fixture)
{
    static const QRegularExpression row(QStringLiteral("^\\s+\\[\\s*(\\d+)\\] (.*?)\\s+(\\S+)\\s+[0-9a-f]{16} "));
    QStringList names;
    for (const QString& line : readelfLines(QStringLiteral("-S"), fixture)) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            names.append(match.captured(2).trimmed());
    }
    return names;
}

// One readelf symbol row; names lose readelf's version suffix ("@GLIBC_2.2.5 (2)").
struct ReadelfSymbol
{
    QString table;
    quint64 value;
    quint64 size;
    QString type;
    QString bind;
    QString visibility;
    QString index;
    QString name;
};

inline QString withoutVersion(const QString& name)
{
    return name.section(QLatin1Char('@'), 0, 0);
}

inline QList<ReadelfSymbol> readelfSymbols(const QString& fixture)
{
    static const QRegularExpression title(QStringLiteral("^Symbol table '(\\S+)' contains"));
    static const QRegularExpression row(
        QStringLiteral("^\\s+\\d+: ([0-9a-f]+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s?(.*)$"));
    QList<ReadelfSymbol> symbols;
    QString table;
    for (const QString& line : readelfLines(QStringLiteral("-s"), fixture)) {
        const QRegularExpressionMatch titleMatch = title.match(line);
        if (titleMatch.hasMatch()) {
            table = titleMatch.captured(1);
            continue;
        }
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const QString size = m.captured(2);
        symbols.append({table, m.captured(1).toULongLong(nullptr, 16),
                        size.startsWith(QStringLiteral("0x")) ? size.mid(2).toULongLong(nullptr, 16) : size.toULongLong(),
                        m.captured(3), m.captured(4), m.captured(5), m.captured(6),
                        withoutVersion(m.captured(7).section(QLatin1Char(' '), 0, 0))});
    }
    return symbols;
}

#endif // WINDOWS_SUPPORT_H
