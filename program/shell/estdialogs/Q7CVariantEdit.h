#pragma once
// "Opis wariantu": the description of one variant letter.
#include <QDialog>

class QLabel;
class QLineEdit;

class TFQ7CVariantEdit : public QDialog {
public:
    explicit TFQ7CVariantEdit(QWidget* parent = nullptr);

    void SetLetter(QChar letter, const QString& description);
    QString Description() const;

    QLabel* stSymbol;
    QLineEdit* edOpis;
};
