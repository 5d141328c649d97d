#ifndef BYTEVIEWPANE_H
#define BYTEVIEWPANE_H

#include "bytefind.h"
#include "byteplaces.h"
#include "sharedwork.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class ByteView;
class ElfData;
class FileStrip;
class InputBar;
class QLabel;

// The byte view with what goes around it: the go-to bar (Ctrl+G: a file
// offset, "@" and an address that maps to one, or a name as the
// Disassembly's go-to takes it), the find bar (Ctrl+F: hex bytes with "??"
// for any byte, or text, in quotes where it could be read as hex; Enter or F3
// and Shift+Enter or Shift+F3 for the next and previous match, found away
// from the GUI thread), the strip of the whole file and the legend of the
// colours. Copies the selection as hex (Ctrl+C), as text or as a C array.
// Reads the file's bytes and the model, which outlive it.
class ByteViewPane : public QWidget
{
    Q_OBJECT
public:
    ByteViewPane(const ByteReader& file, const ElfData* data, QWidget* parent = nullptr);
    ~ByteViewPane() override;

    const BytePlaces& places() const { return *bytePlaces; }
    ByteView* view() const { return byteView; }
    InputBar* findBar() const { return findInput; }
    InputBar* goToBar() const { return goToInput; }

    // Selects count bytes from offset and brings them into sight; with
    // describe, the status bar then says what the first byte belongs to (a
    // mark made from a list leaves the list's description there).
    void showBytes(uint64_t offset, uint64_t count = 1, bool describe = true);
    // The same for bytes named by their address; when the address has no
    // bytes in the file, nothing moves and the reason is returned ("0x4028
    // lies in .bss (completed.0), which has no bytes in the file").
    QString showAddress(uint64_t address, uint64_t count = 1);
    // The bytes of code at address in the store of a section, by its index.
    bool showCodeBytes(uint32_t section, uint64_t address, uint64_t count);
    // What the go-to bar does with its text; false, with the bar's status
    // saying why, when it names no byte.
    bool goTo(const QString& input);
    // Starts a find from the cursor; the result comes with findFinished, its
    // rank among the file's matches with matchesCounted.
    void find(const QString& input, bool forward);
    // Copies the selection in one of the forms (see byterows.h).
    enum class CopyForm { Hex, Text, CArray };
    void copySelection(CopyForm form);

signals:
    // What the cursor's byte belongs to, for the status bar.
    void placeDescribed(const QString& text);
    // A double-click on a byte of decoded code, and on a byte of a header record.
    void instructionActivated(quint32 section, uint64_t address);
    void recordActivated(int record, int index);
    void findFinished(bool found);
    // The bar says which match of how many the last one found is.
    void matchesCounted();

private slots:
    void _cursorMoved(quint64 offset);
    void _byteActivated(quint64 offset);
    void _openGoTo();
    void _goToEntered();
    void _openFind();
    void _findNext();
    void _findPrevious();
    void _stripChosen(quint64 offset);

private:
    struct NamedBytes
    {
        size_t section;
        uint64_t value;
        uint64_t size;
        bool operator==(const NamedBytes& other) const
        {
            return section == other.section && value == other.value && size == other.size;
        }
    };
    void _buildActions();
    QLabel* _buildLegend();
    std::optional<NamedBytes> _named(const QString& name, bool* ambiguous);
    void _collectNames();
    void _stopFind();
    void _found(quint64 request, std::optional<uint64_t> offset, uint64_t length, const QString& what);
    void _counted(quint64 request, uint64_t offset, const QString& what, const MatchCount& count);
    void _outOfMemory(quint64 request, const QString& what);
    void _countOutOfMemory(quint64 request, uint64_t offset, const QString& what);

    std::unique_ptr<BytePlaces> bytePlaces;
    const ElfData* elfData;
    ByteView* byteView;
    FileStrip* strip;
    InputBar* goToInput;
    InputBar* findInput;
    bool namesCollected = false;
    QHash<QByteArray, NamedBytes> names;
    // By their demangled names, with and without the parameters.
    QHash<QString, NamedBytes> demangled;
    QSet<QString> ambiguousNames;
    StoppableWork finder;
    quint64 findRequests = 0;
    // Where the last match lies, so that the next find starts past it.
    std::optional<uint64_t> lastMatch;
    bool describing = true;
};

#endif // BYTEVIEWPANE_H
