#pragma once
// The overheads panel as the variant host docks it. The panel itself lives with the other
// dialogs; the program installs a factory that makes it (SetChargesPageFactory).
#include <functional>
#include <memory>

class QWidget;
struct TChgsRec;

class TQ7ChargesPage {
public:
    virtual ~TQ7ChargesPage() = default;
    virtual QWidget* Widget() = 0;
    // Opens the panel's data on the set it edits (the host hands it a copy).
    virtual void SetCharges(TChgsRec* set) = 0;
    virtual void SetEditable(bool value) = 0;
    // Called after every change the user makes.
    virtual void SetOnChange(std::function<void()> callback) = 0;
    // Whether the panel lets the host close with OK.
    virtual bool CloseQuery() = 0;
    // Closes the panel's data set.
    virtual void Close() = 0;
};

using TQ7ChargesPageFactory = std::function<std::unique_ptr<TQ7ChargesPage>(QWidget* parent)>;
// Installs the factory and returns the previous one; none: the host shows no charges page.
TQ7ChargesPageFactory SetChargesPageFactory(TQ7ChargesPageFactory factory);
