#pragma once
// "Narzuty": the panel that edits one charge set (switches, VAT rate, the rates of its items).
// Hosts dock it and point it at a set; every change is written into the set (under the
// document's lock when one is given) and reported through OnChargesChanged. Pointing the
// panel at a set only shows it: the set is not changed by being looked at.
#include <SkCharge.h>

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TOxDBGrid;
class TQ7DataLock;

// The grid's rows: one per item in use of the set.
class TChgsGridModel : public QAbstractTableModel {
public:
    enum Column { ColName, ColSymbol, ColState, ColRate, ColUt, ColKp, ColKz, ColZysk, ColumnCount };

    TChgsGridModel(QObject* parent, std::function<void(bool forced)> changed);

    void SetCharges(TChgsRec* charges, TQ7DataLock* lock);
    void SetEditable(bool value);
    void Refresh();
    // Flips "Stan" of a row and reports it at once.
    void ToggleState(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Rows are never inserted here.
    bool insertRows(int, int, const QModelIndex&) override { return false; }

private:
    TChgsRec* m_charges = nullptr;
    TQ7DataLock* m_lock = nullptr;
    bool m_editable = false;
    std::function<void(bool)> m_changed;
};

class TFQ7CChgs : public QWidget {
public:
    explicit TFQ7CChgs(QWidget* parent = nullptr);

    // Shows a set (none: an empty grid). lock: the document's, taken for every write.
    void SetCharges(TChgsRec* charges, TQ7DataLock* lock = nullptr);
    TChgsRec* Charges() const { return m_charges; }
    void SetEditable(bool value);
    bool Editable() const { return m_editable; }

    // Called after a change was written into the set.
    std::function<void(TChgsRec* charges)> OnChargesChanged;

    TOxDBGrid* Grid() const { return m_grid; }
    TChgsGridModel* GridModel() const { return m_model; }

    // Asks, then writes the set as the user's default overheads file.
    void SaveAsDefault();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box {
        QCheckBox* box;
        bool second;   // bit of ChargeFlags2
        uint8_t bit;
        int items;     // index into ChargeFlagItems(), -1 when the box brings no items
    };

    QCheckBox* MakeBox(const QString& name, const QString& caption, bool second, uint8_t bit, int items);
    void Clicked(const Box& b, bool checked);
    void ConstRClicked(bool checked);
    // Writes the boxes and the VAT rate into the set; true when that changed it.
    bool StoreBoxes();
    void NotifyChange(bool forced);
    void VatLeft();
    void ShowVat();

    TChgsRec* m_charges = nullptr;
    TQ7DataLock* m_lock = nullptr;
    bool m_editable = false;
    bool m_loading = false;
    bool m_vatModified = false;
    std::optional<float> m_vatTyped;
    std::vector<Box> m_boxes;
    QCheckBox* m_cbRD = nullptr;
    QCheckBox* m_cbConstR = nullptr;
    QCheckBox* m_cbCalcVat = nullptr;
    QLineEdit* m_edVat = nullptr;
    QLabel* m_lbVat = nullptr;
    QToolButton* m_btnSave = nullptr;
    TOxDBGrid* m_grid = nullptr;
    TChgsGridModel* m_model = nullptr;
};
