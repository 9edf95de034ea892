#include "BarCode.h"

#include <QLibrary>

namespace v5 {

namespace {
TBarCodeEntries& entries()
{
    static TBarCodeEntries e;
    return e;
}
}

const TBarCodeEntries& BarCodeEntries()
{
    return entries();
}

bool LoadBarCodeLibrary(const QString& FileName)
{
    TBarCodeEntries& e = entries();
    e = TBarCodeEntries{};
    // Destroying the QLibrary object leaves the library loaded: it is never unloaded, since
    // drawn pages may call into it until the process ends.
    QLibrary library(FileName);
    if (!library.load())
        return false;
    e.Draw = reinterpret_cast<TDrawBarCodeV5>(library.resolve("DrawBarCodeV5"));
    e.Edit = reinterpret_cast<void*>(library.resolve("EditBarCodeV5"));
    return true;
}

}
