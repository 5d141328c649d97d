#include "elfsymbolmodel.h"

#include "elfdata.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

uint64_t addressOf(const elfSymbol* symbol)
{
    uint64_t value = 0;
    const QByteArray& bytes = symbol->st_value;
    for (qsizetype i = std::max<qsizetype>(0, bytes.size() - 8); i < bytes.size(); ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(i));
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

// Each address is worked out once, not at every comparison.
QList<elfSymbol*> ElfSymbolModel::getKeysByAddress()
{
    std::vector<std::pair<uint64_t, elfSymbol*>> keyed;
    keyed.reserve(size_t(insertionOrder.size()));
    for (elfSymbol* symbol : insertionOrder)
        keyed.emplace_back(addressOf(symbol), symbol);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<elfSymbol*> ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (const auto& entry : keyed)
        ordered.append(entry.second);
    return ordered;
}
