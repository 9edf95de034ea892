#pragma once
// TPrinterList: the printers as the program's printer choice lists them (the system's printers,
// then "PDF"), read afresh on every call, and the program-wide current printer.
#include <QString>

namespace q7form {

class TPrinterList {
public:
    int Count() const;
    // The name at Index; empty outside the list.
    QString PrinterName(int index) const;
    QString CurrentName() const;
    int CurrentIndex() const;
    void SetCurrentIndex(int index);
};

}
