/*
 * Checks the document pointer once, at construction, so that Doc() and Owner() dereference it
 * without a test; DocOf asserts its component before the same access.
 */
#include "FormDocComponent.h"

#include "FormDoc.h"

#include "V5Errors.h"

namespace q7form {

namespace {
const char* const ComponentUnit = "DocComponent";
}

TDocComponent::TDocComponent(TDoc* Doc) : m_doc(Doc)
{
    v5::v5Assert(Doc != nullptr, ComponentUnit, __LINE__);
}

TDocOwner* TDocComponent::Owner() const
{
    return m_doc->Owner();
}

TDoc& TDocComponent::DocOf(const TDocComponent* Component)
{
    v5::v5Assert(Component != nullptr, "Doc", __LINE__);
    return Component->Doc();
}

}
