#include "elfsymbolmodel.h"

#include "elfdata.h"

#include <algorithm>

namespace {

uint64_t addressOf(const elfSymbol* symbol)
{
    uint64_t value = 0;
    for (char byte : symbol->st_value.right(8))
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

} // namespace

ElfSymbolModel::ElfSymbolModel() = default;

ElfSymbolModel::~ElfSymbolModel()
{
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        if (it.value())
            qDeleteAll(*it.value());
        delete it.value();
        delete it.key();
    }
}

void ElfSymbolModel::setSymbol(elfSymbol* symbol, elfObjectDisas* record)
{
    QList<elfObjectDisas*>*& instructions = symbols[symbol];
    if (!instructions) {
        instructions = new QList<elfObjectDisas*>;
        insertionOrder.append(symbol);
    }
    instructions->append(record);
}

QList<elfSymbol*> ElfSymbolModel::getKeys()
{
    return symbols.keys();
}

QList<elfObjectDisas*>* ElfSymbolModel::getASMCode(elfSymbol* symbol)
{
    return symbols.value(symbol, nullptr);
}

QList<elfSymbol*> ElfSymbolModel::getKeysByAddress()
{
    QList<elfSymbol*> ordered = insertionOrder;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const elfSymbol* a, const elfSymbol* b) { return addressOf(a) < addressOf(b); });
    return ordered;
}
