#pragma once
// The common base of the parts of a form document that need the document (and through it the
// window that shows it).
namespace q7form {

class TDoc;
class TDocOwner;

class TDocComponent {
public:
    // Doc must not be nil (an assertion failure otherwise).
    explicit TDocComponent(TDoc* Doc);
    virtual ~TDocComponent() = default;
    TDocComponent(const TDocComponent&) = delete;
    TDocComponent& operator=(const TDocComponent&) = delete;

    TDoc& Doc() const { return *m_doc; }
    // The document's window; nil for a document nobody shows.
    TDocOwner* Owner() const;

    // The document behind a component; Component must not be nil.
    static TDoc& DocOf(const TDocComponent* Component);

private:
    TDoc* m_doc;
};

}
