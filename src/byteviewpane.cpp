#include "byteviewpane.h"

#include "byterows.h"
#include "byteview.h"
#include "demangling.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "hexnumber.h"
#include "inputbar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <elf.h>

#include <new>

namespace {

// The most a copy takes: the clipboard holds the text of every byte.
const uint64_t copyLimit = 16 << 20;

QString hexText(uint64_t value)
{
    return HexNumber::format(value);
}

bool parseHex(const QString& text, uint64_t* value)
{
    const std::optional<uint64_t> parsed = HexNumber::parse(QStringView(text).trimmed());
    if (parsed)
        *value = *parsed;
    return parsed.has_value();
}

} // namespace

ByteViewPane::ByteViewPane(const ByteReader& file, const ElfData* opened, QWidget* parent)
    : QWidget(parent), bytePlaces(std::make_unique<BytePlaces>(file, opened)), elfData(opened)
{
    byteView = new ByteView(bytePlaces.get());
    strip = new FileStrip(bytePlaces.get(), byteView);
    goToInput = new InputBar(QStringLiteral("Go to offset, @address or name:"), false);
    findInput = new InputBar(QStringLiteral("Find bytes (48 8b ?? 24) or \"text\":"), true);
    goToInput->hide();
    findInput->hide();
    goToInput->input()->setPlaceholderText(QStringLiteral("1f40, @401136, main, .rodata"));

    auto* rows = new QHBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    rows->addWidget(byteView, 1);
    rows->addWidget(strip);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(goToInput);
    layout->addWidget(findInput);
    layout->addLayout(rows, 1);
    layout->addWidget(_buildLegend());
    setLayout(layout);

    connect(byteView, SIGNAL(cursorMoved(quint64)), this, SLOT(_cursorMoved(quint64)));
    connect(byteView, SIGNAL(byteActivated(quint64)), this, SLOT(_byteActivated(quint64)));
    connect(byteView, SIGNAL(findRequested()), this, SLOT(_openFind()));
    connect(strip, SIGNAL(offsetChosen(quint64)), this, SLOT(_stripChosen(quint64)));
    connect(goToInput, SIGNAL(nextRequested()), this, SLOT(_goToEntered()));
    connect(goToInput, SIGNAL(closeRequested()), goToInput, SLOT(hide()));
    connect(findInput, SIGNAL(nextRequested()), this, SLOT(_findNext()));
    connect(findInput, SIGNAL(previousRequested()), this, SLOT(_findPrevious()));
    connect(findInput, SIGNAL(closeRequested()), findInput, SLOT(hide()));
    _buildActions();
}

ByteViewPane::~ByteViewPane()
{
    _stopFind();
}

void ByteViewPane::_buildActions()
{
    const auto add = [this](QWidget* owner, const QString& text, const QKeySequence& key, auto slot) {
        auto* action = new QAction(text, owner);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, slot);
        owner->addAction(action);
        return action;
    };
    add(byteView, QStringLiteral("Copy as hex"), QKeySequence::Copy, [this] { copySelection(CopyForm::Hex); });
    add(byteView, QStringLiteral("Copy as text"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        [this] { copySelection(CopyForm::Text); });
    add(byteView, QStringLiteral("Copy as C array"), QKeySequence(), [this] { copySelection(CopyForm::CArray); });
    add(byteView, QStringLiteral("Go to…"), QKeySequence(Qt::CTRL | Qt::Key_G), &ByteViewPane::_openGoTo);
    // Ctrl+F reaches the view as a key (see ByteView::event): as a shortcut it
    // would be the window's filter's too.
    add(byteView, QStringLiteral("Find bytes… (Ctrl+F)"), QKeySequence(), &ByteViewPane::_openFind);
    add(this, QStringLiteral("Find next"), QKeySequence(Qt::Key_F3), &ByteViewPane::_findNext);
    add(this, QStringLiteral("Find previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3), &ByteViewPane::_findPrevious);
    add(byteView, QStringLiteral("Show in Disassembly"), QKeySequence(Qt::CTRL | Qt::Key_D),
        [this] { _byteActivated(byteView->cursor()); });
    byteView->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The kinds the file has, each a swatch of its colour and its name.
QLabel* ByteViewPane::_buildLegend()
{
    bool present[regionKindCount] = {};
    for (const FileRegion& region : bytePlaces->regions().regions())
        present[int(region.kind)] = true;
    QString html;
    for (int kind = 0; kind < regionKindCount; ++kind) {
        if (!present[kind])
            continue;
        html += QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;</span>&nbsp;%2 &nbsp; ")
                    .arg(regionColour(RegionKind(kind)).name(), QString::fromLatin1(regionKindName(RegionKind(kind))));
    }
    auto* legend = new QLabel(html);
    legend->setTextFormat(Qt::RichText);
    legend->setWordWrap(true);
    legend->setObjectName(QStringLiteral("byteLegend"));
    return legend;
}

void ByteViewPane::showBytes(uint64_t offset, uint64_t count, bool describe)
{
    describing = describe;
    byteView->selectBytes(offset, count);
    describing = true;
}

QString ByteViewPane::showAddress(uint64_t address, uint64_t count)
{
    const AddressPlace place = bytePlaces->placeOfAddress(address);
    if (place.inFile) {
        showBytes(place.offset, count);
        return QString();
    }
    if (!place.section.isEmpty())
        return QStringLiteral("%1 lies in %2%3, which has no bytes in the file")
            .arg(hexText(address), QString::fromUtf8(place.section),
                 place.symbol.isEmpty() ? QString() : QStringLiteral(" (") + place.symbol + QLatin1Char(')'));
    return QStringLiteral("No byte of the file is loaded at %1").arg(hexText(address));
}

bool ByteViewPane::showCodeBytes(uint32_t section, uint64_t address, uint64_t count)
{
    const std::optional<ByteRange> bytes = bytePlaces->symbolBytes(section, address, count);
    if (!bytes)
        return false;
    showBytes(bytes->offset, bytes->size);
    return true;
}

void ByteViewPane::_cursorMoved(quint64 offset)
{
    if (!describing)
        return;
    QString text = QStringLiteral("Offset %1").arg(hexText(offset));
    const uint64_t selected = byteView->selectionSize();
    if (selected > 1)
        text += QStringLiteral(" (%1 bytes selected from %2)").arg(selected).arg(hexText(byteView->selectionStart()));
    emit placeDescribed(text + QStringLiteral(":  ") + bytePlaces->describe(offset).oneLine());
}

void ByteViewPane::_byteActivated(quint64 offset)
{
    const BytePlace place = bytePlaces->describe(offset);
    if (place.codeSection != 0)
        emit instructionActivated(place.codeSection, place.instructionAddress);
    else if (place.record != BytePlace::NoRecord)
        emit recordActivated(int(place.record), int(place.recordIndex));
}

void ByteViewPane::_stripChosen(quint64 offset)
{
    byteView->selectBytes(offset, 1);
    byteView->setFocus(Qt::OtherFocusReason);
}

void ByteViewPane::_openGoTo()
{
    findInput->hide();
    goToInput->open();
}

void ByteViewPane::_goToEntered()
{
    if (goTo(goToInput->text()))
        byteView->setFocus(Qt::OtherFocusReason);
}

bool ByteViewPane::goTo(const QString& input)
{
    const QString text = input.trimmed();
    goToInput->setStatus(QString());
    if (text.isEmpty())
        return false;
    uint64_t number = 0;
    if (text.startsWith(QLatin1Char('@'))) {
        if (!parseHex(text.mid(1), &number)) {
            goToInput->setStatus(QStringLiteral("\"%1\" is not a hexadecimal address").arg(text.mid(1)));
            return false;
        }
        const QString why = showAddress(number);
        goToInput->setStatus(why);
        return why.isEmpty();
    }
    if (parseHex(text, &number)) {
        if (number < bytePlaces->file().size()) {
            showBytes(number);
            return true;
        }
        // Past the file's end, a number may still be an address.
        if (bytePlaces->placeOfAddress(number).inFile) {
            showAddress(number);
            goToInput->setStatus(QStringLiteral("%1 lies past the file's end: shown as an address").arg(hexText(number)));
            return true;
        }
    }
    // NAME or NAME+0xN.
    QString name = text;
    uint64_t into = 0;
    const qsizetype plus = text.lastIndexOf(QLatin1Char('+'));
    if (plus > 0 && parseHex(text.mid(plus + 1), &into))
        name = text.left(plus).trimmed();
    bool ambiguous = false;
    const std::optional<NamedBytes> named = _named(name, &ambiguous);
    if (ambiguous) {
        goToInput->setStatus(QStringLiteral("\"%1\" names several symbols: give the symbol's own name").arg(name));
        return false;
    }
    if (!named) {
        goToInput->setStatus(
            QStringLiteral("\"%1\" is neither an offset in the file, nor an @address, nor a name").arg(text));
        return false;
    }
    const std::optional<ByteRange> bytes =
        named->section == 0 ? std::nullopt
                            : bytePlaces->symbolBytes(named->section, named->value + into, into ? 1 : named->size);
    if (!bytes) {
        const QString why = showAddress(named->value + into);
        goToInput->setStatus(why.isEmpty() ? QString() : why);
        return why.isEmpty();
    }
    showBytes(bytes->offset, bytes->size);
    return true;
}

// Names as the Disassembly's go-to takes them: a symbol's, a section's,
// NAME@plt for NAME, a demangled C++ name with or without its parameters.
std::optional<ByteViewPane::NamedBytes> ByteViewPane::_named(const QString& name, bool* ambiguous)
{
    *ambiguous = false;
    _collectNames();
    const QByteArray utf8 = name.toUtf8();
    for (const QByteArray& key : {utf8, utf8 + "@plt"}) {
        const auto found = names.constFind(key);
        if (found != names.constEnd())
            return *found;
    }
    // The demangled forms are made once, on the first name the file does not have as it is.
    if (demangled.isEmpty()) {
        for (auto at = names.constBegin(); at != names.constEnd(); ++at) {
            if (!at.key().startsWith("_Z"))
                continue;
            for (const QString& form : {demangledName(at.key()), demangledBaseName(at.key())}) {
                if (demangled.contains(form) && !(demangled.value(form) == *at))
                    ambiguousNames.insert(form);
                demangled.insert(form, *at);
            }
        }
    }
    if (ambiguousNames.contains(name)) {
        *ambiguous = true;
        return std::nullopt;
    }
    const auto found = demangled.constFind(name);
    if (found != demangled.constEnd())
        return *found;
    return std::nullopt;
}

void ByteViewPane::_collectNames()
{
    if (namesCollected)
        return;
    namesCollected = true;
    const FileLayout& layout = bytePlaces->layout();
    for (size_t i = 1; i < layout.sectionNames.size(); ++i) {
        if (!layout.sectionNames[i].isEmpty() && !names.contains(layout.sectionNames[i]))
            names.insert(layout.sectionNames[i], NamedBytes{i, layout.relocatable ? 0 : layout.sections[i].sh_addr,
                                                            layout.sections[i].sh_size});
    }
    if (!elfData || !elfData->file())
        return;
    // The records of a table are made one per entry of the file's table, in its order.
    const std::pair<const QList<elfSymbol*>*, ElfFile::SymbolTable> tables[] = {
        {elfData->getSymbols(), ElfFile::SymbolTable::Static},
        {elfData->getDynSymbols(), ElfFile::SymbolTable::Dynamic},
    };
    for (const auto& [records, table] : tables) {
        const std::vector<Elf64_Sym>& entries = elfData->file()->symbols(table);
        for (qsizetype i = 0; i < records->size() && size_t(i) < entries.size(); ++i) {
            const QByteArray& name = records->at(i)->name;
            const Elf64_Sym& entry = entries[size_t(i)];
            if (name.isEmpty() || entry.st_shndx == SHN_UNDEF || names.contains(name))
                continue;
            names.insert(name, NamedBytes{entry.st_shndx < SHN_LORESERVE ? size_t(entry.st_shndx) : 0,
                                          entry.st_value, entry.st_size});
        }
    }
    // The entries the reader names itself in the code (puts@plt), by their store's section.
    for (const uint32_t section : elfData->getStoreSections()) {
        const ElfSymbolModel* model = elfData->getSymbolsBySection(section);
        if (section == 0 || !model)
            continue;
        for (elfSymbol* symbol : model->getKeysByAddress()) {
            if (symbol->name.isEmpty() || names.contains(symbol->name))
                continue;
            // Its bytes are those of its code, from its first instruction to the end of its last.
            const SymbolCode* code = model->getASMCode(symbol);
            if (!code || code->isEmpty())
                continue;
            const uint64_t size = code->lastAddress() + uint64_t(std::max<long long>(code->lastSize(), 0))
                                  - code->firstAddress();
            names.insert(symbol->name, NamedBytes{section, code->firstAddress(), size});
        }
    }
}

void ByteViewPane::_openFind()
{
    goToInput->hide();
    findInput->open();
}

void ByteViewPane::_findNext()
{
    if (findInput->isHidden() || findInput->text().isEmpty()) {
        _openFind();
        return;
    }
    find(findInput->text(), true);
}

void ByteViewPane::_findPrevious()
{
    if (findInput->isHidden() || findInput->text().isEmpty()) {
        _openFind();
        return;
    }
    find(findInput->text(), false);
}

void ByteViewPane::_stopFind()
{
    finder.stop();
}

void ByteViewPane::find(const QString& input, bool forward)
{
    QString text = input;
    std::optional<BytePattern> pattern;
    QString what;
    QString error;
    const bool quoted = text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    if (!quoted)
        pattern = BytePattern::fromHex(text, &error);
    if (pattern) {
        what = QStringLiteral("bytes");
    } else {
        // Text that is not hex is looked for as it is.
        if (quoted)
            text = text.mid(1, text.size() - 2);
        if (text.isEmpty()) {
            findInput->setStatus(QStringLiteral("No bytes to find"));
            emit findFinished(false);
            return;
        }
        pattern = BytePattern::fromText(text);
        what = QStringLiteral("text");
    }
    _stopFind();
    const uint64_t here = byteView->selectionStart();
    const uint64_t start = forward ? (lastMatch && *lastMatch == here ? here + 1 : here) : here;
    const quint64 request = ++findRequests;
    findInput->setStatus(QStringLiteral("Finding…"));
    const ByteReader file = bytePlaces->file();
    const int threads = WorkerBudget::threads();
    finder.start([this, file, found = *pattern, start, forward, threads, request,
                  what](const StoppableWork::Flag& cancel) {
        std::optional<uint64_t> offset;
        bool outOfMemory = false;
        try {
            offset = findBytes(file, found, start, forward, threads, cancel.get());
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        if (cancel->load())
            return;
        if (outOfMemory) {
            QMetaObject::invokeMethod(this, [this, request, what] { _outOfMemory(request, what); },
                                      Qt::QueuedConnection);
            return;
        }
        const uint64_t length = found.size();
        QMetaObject::invokeMethod(
            this, [this, request, offset, length, what] { _found(request, offset, length, what); },
            Qt::QueuedConnection);
        // The match is shown at once; its rank among all of them follows.
        if (!offset)
            return;
        std::optional<MatchCount> counted;
        try {
            counted = countBytes(file, found, *offset, threads, cancel.get());
        } catch (const std::bad_alloc&) {
            if (!cancel->load())
                QMetaObject::invokeMethod(
                    this, [this, request, at = *offset, what] { _countOutOfMemory(request, at, what); },
                    Qt::QueuedConnection);
            return;
        }
        if (!counted || cancel->load())
            return;
        const uint64_t at = *offset;
        const MatchCount count = *counted;
        QMetaObject::invokeMethod(
            this, [this, request, at, what, count] { _counted(request, at, what, count); }, Qt::QueuedConnection);
    });
}

void ByteViewPane::_found(quint64 request, std::optional<uint64_t> offset, uint64_t length, const QString& what)
{
    if (request != findRequests)
        return;
    if (!offset) {
        lastMatch.reset();
        findInput->setStatus(QStringLiteral("No match"));
        emit findFinished(false);
        return;
    }
    lastMatch = *offset;
    showBytes(*offset, length);
    findInput->setStatus(QStringLiteral("The %1 at %2 (counting the matches…)").arg(what, hexText(*offset)));
    emit findFinished(true);
}

void ByteViewPane::_outOfMemory(quint64 request, const QString& what)
{
    if (request != findRequests)
        return;
    // The selection stays, and with it the last match the next find starts past.
    findInput->setStatus(QStringLiteral("Not enough memory to find the %1").arg(what));
    emit findFinished(false);
}

// The match stays shown; only its rank is missing.
void ByteViewPane::_countOutOfMemory(quint64 request, uint64_t offset, const QString& what)
{
    if (request != findRequests)
        return;
    findInput->setStatus(
        QStringLiteral("The %1 at %2 (not enough memory to count the matches)").arg(what, hexText(offset)));
}

void ByteViewPane::_counted(quint64 request, uint64_t offset, const QString& what, const MatchCount& count)
{
    if (request != findRequests)
        return;
    const QLocale locale;
    findInput->setStatus(QStringLiteral("%1 of %2: the %3 at %4")
                             .arg(locale.toString(qulonglong(count.before + 1)), locale.toString(qulonglong(count.total)),
                                  what, hexText(offset)));
    emit matchesCounted();
}

void ByteViewPane::copySelection(CopyForm form)
{
    const uint64_t count = byteView->selectionSize();
    const unsigned char* bytes = bytePlaces->file().at(byteView->selectionStart(), count);
    if (!bytes || count == 0)
        return;
    if (count > copyLimit) {
        emit placeDescribed(QStringLiteral("%1 bytes are too many to copy: at most %2").arg(count).arg(copyLimit));
        return;
    }
    const QByteArray text = form == CopyForm::Hex    ? bytesAsHex(bytes, count)
                            : form == CopyForm::Text ? bytesAsText(bytes, count)
                                                     : bytesAsCArray(bytes, count);
    QApplication::clipboard()->setText(QString::fromLatin1(text));
}
