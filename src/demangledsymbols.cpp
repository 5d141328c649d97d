#include "demangledsymbols.h"

#include "demangling.h"
#include "sharedwork.h"

#include <algorithm>
#include <atomic>
#include <utility>

// A big C++ program has a few hundred thousand names: they are demangled by
// the shared threads, each name by one of them.
void DemangledSymbols::make(size_t count, const std::function<const QByteArray&(size_t)>& nameOf) const
{
    std::call_once(made, [&] {
        bases.resize(count);
        wholes.resize(count);
        texts.resize(count);
        const size_t piece = 4096;
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t begin = next.fetch_add(piece); begin < count; begin = next.fetch_add(piece)) {
                for (size_t i = begin; i < std::min(count, begin + piece); ++i) {
                    DemangledForms forms = demangledForms(nameOf(i));
                    texts[i] = forms.whole.toUtf8();
                    bases[i] = std::move(forms.base);
                    wholes[i] = std::move(forms.whole);
                }
            }
        };
        runShared(std::clamp<size_t>(count / piece, 1, size_t(std::min(WorkerBudget::threads(), 8))), work);
        for (size_t i = 0; i < count; ++i) {
            if (!texts[i].isEmpty())
                index.insert(nameOf(i), i);
        }
    });
}

QByteArray DemangledSymbols::known(const QByteArray& name) const
{
    const auto found = index.constFind(name);
    return found == index.constEnd() ? QByteArray() : texts[*found];
}
