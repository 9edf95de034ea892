/*
 * Passes each call on to TV5Printer and keeps no copy, so an index or name here follows whatever
 * the program's printer list and current printer are now.
 */
#include "PrinterList.h"

#include <V5Doc.h>

namespace q7form {

int TPrinterList::Count() const
{
    return int(TV5Printer::PrinterNames().size());
}

QString TPrinterList::PrinterName(int index) const
{
    return TV5Printer::PrinterNames().value(index);
}

QString TPrinterList::CurrentName() const
{
    return PrinterName(CurrentIndex());
}

int TPrinterList::CurrentIndex() const
{
    return TV5Printer::Current().PrinterIndex();
}

void TPrinterList::SetCurrentIndex(int index)
{
    TV5Printer::Current().SetPrinterIndex(index);
}

}
