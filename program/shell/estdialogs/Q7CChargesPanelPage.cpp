#include "Q7CChargesPanelPage.h"

#include "Q7CChgs.h"

namespace {

class TChargesPanelPage : public TQ7ChargesPage {
public:
    explicit TChargesPanelPage(QWidget* parent) : m_panel(new TFQ7CChgs(parent)) {}
    QWidget* Widget() override { return m_panel; }
    // The host hands a copy of its set, which only this panel sees: no lock to take.
    void SetCharges(TChgsRec* set) override { m_panel->SetCharges(set); }
    void SetEditable(bool value) override { m_panel->SetEditable(value); }
    void SetOnChange(std::function<void()> callback) override
    {
        m_panel->OnChargesChanged = [callback = std::move(callback)](TChgsRec*) {
            if (callback)
                callback();
        };
    }
    // The panel writes every change as it is made: nothing is left to refuse.
    bool CloseQuery() override { return true; }
    void Close() override { m_panel->SetCharges(nullptr); }

private:
    TFQ7CChgs* m_panel;
};

}

std::unique_ptr<TQ7ChargesPage> MakeChargesPanelPage(QWidget* parent)
{
    return std::make_unique<TChargesPanelPage>(parent);
}

void InstallChargesPanelPage()
{
    SetChargesPageFactory(MakeChargesPanelPage);
}
