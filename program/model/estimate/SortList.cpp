/*
 * Throws the two list errors as EListError, the index one naming the index.
 */
#include "SortList.h"

void RaiseListDuplicateError()
{
    throw EListError(QStringLiteral("Lista nie dopuszcza duplikatów"));
}

void RaiseListIndexError(qsizetype index)
{
    throw EListError(QStringLiteral("Indeks listy poza zakresem (%1)").arg(index));
}
