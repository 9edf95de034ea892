/*
 * Searches, steps through, inserts into and deletes from the B-trees of a fileblock's indexes, and
 * offers this as the engine's key operations. Most public calls enter through enterIndex and a
 * NetScope, turn the key into a SearchKey and hand over to the tree routines, which reach pages
 * through pinned buffers. The reading calls share the path kept in IndexDesc: treeSearch sets it,
 * nextStep and prevStep move it. InsertKey and RemoveKey mark that path invalid, so a later
 * sequential call finds its place again by key and reference. Both make their changes between
 * saveBegin and saveEnd, once markChanged has succeeded.
 */
#include "IsamInternal.h"

#include <algorithm>

namespace isam {

// ---------------------------------------------------------------- helpers

void toSearchKey(const IsamKeyStr& key, int32_t ref, SearchKey& s)
{
    // A longer key is cut to MaxKeyLen here without an error, so later code sees the cut length in
    // key[0].
    const int len = std::min<int>(int(key.size()), MaxKeyLen);
    s.key[0] = uint8_t(len);
    std::memcpy(s.key + 1, key.constData(), size_t(len));
    // setEntryKey copies the whole array into an entry, so the unused tail is zeroed to keep stale
    // bytes out of the pages. Comparisons stop at the length byte and never read it.
    std::memset(s.key + 1 + len, 0, size_t(MaxKeyLen - len));
    s.ref = ref;
}

// Copies the key by its length byte, so zero bytes inside a key survive and the result stays
// usable after the page is unpinned.
IsamKeyStr entryKey(const Entry& e)
{
    return IsamKeyStr(reinterpret_cast<const char*>(e.key + 1), e.key[0]);
}

// Bytes compare as unsigned values; on a common prefix the shorter key is smaller.
int compareKeys(const uint8_t* a, const uint8_t* b)
{
    const int n = std::min(a[0], b[0]);
    const int c = std::memcmp(a + 1, b + 1, size_t(n));
    if (c != 0)
        return c;
    // The lengths decide only when the common part is equal: "AB" against "ABC" gives 2 - 3 = -1,
    // and equal lengths give 0.
    return int(a[0]) - int(b[0]);
}

namespace {

// Orders pairs by key and then by reference. Without duplicates the reference is ignored, so a key
// matches whatever reference is stored with it.
int compareEntry(const SearchKey& s, const Entry& e, bool dups)
{
    const int c = compareKeys(s.key, e.key);
    if (c != 0 || !dups)
        return c;
    return s.ref < e.ref ? -1 : (s.ref > e.ref ? 1 : 0);
}

// Halving search on one page: true with m (1-based) on a match, else r is the last entry
// below the searched pair (0: before entry 1).
bool searchPage(const Page& p, const SearchKey& s, bool dups, int& m, int& r)
{
    int lo = 1;
    int hi = p.count;
    m = 0;
    while (lo <= hi) {
        m = (lo + hi) / 2;
        const int c = compareEntry(s, p.e[m - 1], dups);
        // Equality takes both branches, which moves hi to m - 1 and lo to m + 1. That ends the
        // loop and leaves the gap of 2 tested below; a miss ends with a gap of 1. With 3 entries
        // and a match on entry 2, hi becomes 1 and lo becomes 3.
        if (c <= 0)
            hi = m - 1;
        if (c >= 0)
            lo = m + 1;
    }
    // Entries 1 to hi are below the searched pair, so r is also the number of the child to descend
    // into. An empty page gives 0.
    r = hi;
    return lo - hi == 2;
}

// Puts e at the 0-based index and shifts the rest up by one. The page must have room, as nothing
// is checked here; insertKey tests the count first.
void insertAt(Page& p, int index, const Entry& e)
{
    std::move_backward(p.e + index, p.e + p.count, p.e + p.count + 1);
    p.e[index] = e;
    ++p.count;
}

// Closes the gap over the 0-based index. The child link held by the removed entry goes with it, so
// the caller must have dealt with that page already.
void removeAt(Page& p, int index)
{
    std::move(p.e + index + 1, p.e + p.count, p.e + index);
    --p.count;
}

// Copies key and reference but leaves child alone; the caller sets the link itself.
void setEntryKey(Entry& e, const SearchKey& s)
{
    std::memcpy(e.key, s.key, sizeof e.key);
    e.ref = s.ref;
}

// An index failure that means "nothing found" becomes the operation's own number.
void settleNotFound(IsamStatusRec& st, int32_t err)
{
    // Errors outside this range, such as a failed read, keep their own number, so the caller can
    // tell a missing key from a broken operation.
    if (st.errorNo == 0 || (st.errorNo >= 10200 && st.errorNo <= 10299))
        st.fail(err);
}

}

// ---------------------------------------------------------------- search and stepping

// 1: found (ref set, path at the entry); 0: not found, no error (path at the greatest entry
// below); -1: error.
int IsamEngine::Impl::treeSearch(FileblockRec* fb, int k, const SearchKey& s, int32_t& ref)
{
    IndexDesc& x = fb->idx[k];
    x.pathLen = 0;
    x.pathValid = true;
    int32_t pageNo = x.root;
    while (pageNo != 0) {
        // Bounds the descent at the size of the path array, so links that run in a circle end in
        // an error instead of an endless loop.
        if (x.pathLen == MaxHeight) {
            x.pathLen = 0;
            st.fail(ErrFileDefect);
            return -1;
        }
        PagePin p = getPage(fb, k, pageNo);
        if (!p) {
            x.pathLen = 0;
            return -1;
        }
        int m = 0;
        int r = 0;
        if (searchPage(p.page(), s, x.allowDups, m, r)) {
            x.path[x.pathLen++] = {pageNo, m};
            ref = p->e[m - 1].ref;
            return 1;
        }
        x.path[x.pathLen++] = {pageNo, r};
        pageNo = p->childAt(r);
    }
    // A step at position 0 has no entry below the searched pair on its page, so the predecessor is
    // higher up. With a root at position 2 and a leaf at 0, the path is cut back to root entry 2.
    // An empty path means that nothing smaller exists.
    while (x.pathLen > 0 && x.path[x.pathLen - 1].pos == 0)
        --x.pathLen;
    // Only ok is cleared and no error number is set. Callers that go on after a miss must reset
    // the status first.
    st.ok = false;
    return 0;
}

// Reads the entry at the end of the path without moving it. The path must not be empty, since the
// last step is taken without a check; callers test pathLen first.
bool IsamEngine::Impl::pathEntry(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key)
{
    const IndexDesc& x = fb->idx[k];
    const PathStep& last = x.path[x.pathLen - 1];
    PagePin p = getPage(fb, k, last.page);
    if (!p)
        return false;
    if (last.pos < 1 || last.pos > p->count)
        return st.fail(ErrFileDefect);
    ref = p->e[last.pos - 1].ref;
    key = entryKey(p->e[last.pos - 1]);
    return true;
}

// Moves the path to the next larger entry. The successor is the leftmost entry of the subtree
// right of the current one or, if there is none, the next entry on this page or on the nearest
// page above that has one left.
bool IsamEngine::Impl::nextStep(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key)
{
    IndexDesc& x = fb->idx[k];
    x.pathValid = true;
    // An empty path starts the descent at the root, which leads to the smallest entry of the
    // index.
    int32_t child = x.root;
    if (x.pathLen > 0) {
        const PathStep& last = x.path[x.pathLen - 1];
        PagePin p = getPage(fb, k, last.page);
        if (!p)
            return false;
        if (last.pos < 0 || last.pos > p->count)
            return st.fail(ErrFileDefect);
        child = p->childAt(last.pos);
    }
    while (child != 0) {
        if (x.pathLen == MaxHeight) {
            x.pathLen = 0;
            return st.fail(ErrFileDefect);
        }
        PagePin p = getPage(fb, k, child);
        if (!p)
            return false;
        // Position 0 stands before entry 1; the loop below advances it to the first entry of the
        // leaf.
        x.path[x.pathLen++] = {child, 0};
        child = p->leftChild;
    }
    while (x.pathLen > 0) {
        PathStep& last = x.path[x.pathLen - 1];
        PagePin p = getPage(fb, k, last.page);
        if (!p)
            return false;
        // After climbing, the position names the entry just before the child that was left, so
        // adding one gives the successor.
        if (last.pos < p->count) {
            ++last.pos;
            ref = p->e[last.pos - 1].ref;
            key = entryKey(p->e[last.pos - 1]);
            return true;
        }
        if (x.pathLen == 1)
            break;
        --x.pathLen;
    }
    // Past the end the path is emptied, so another call starts over at the smallest entry.
    x.pathLen = 0;
    return st.fail(ErrNoLarger);
}

// Mirror image of nextStep: the predecessor is the last entry of the rightmost leaf in the subtree
// left of the current entry, else the nearest lower entry on this page or above. An empty path
// starts from the greatest entry of the index.
bool IsamEngine::Impl::prevStep(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key)
{
    IndexDesc& x = fb->idx[k];
    x.pathValid = true;
    int32_t child = x.root;
    if (x.pathLen > 0) {
        PathStep& last = x.path[x.pathLen - 1];
        PagePin p = getPage(fb, k, last.page);
        if (!p)
            return false;
        if (last.pos < 0 || last.pos > p->count)
            return st.fail(ErrFileDefect);
        // Standing before entry 1 already: nothing smaller on this page.
        child = 0;
        // Stepping back by one first makes childAt name the subtree between the previous entry and
        // the current one. In a leaf that link is 0 and the new position is already the answer,
        // unless it is 0.
        if (last.pos > 0) {
            --last.pos;
            child = p->childAt(last.pos);
        }
    }
    while (child != 0) {
        if (x.pathLen == MaxHeight) {
            x.pathLen = 0;
            return st.fail(ErrFileDefect);
        }
        PagePin p = getPage(fb, k, child);
        if (!p)
            return false;
        // The position is set to the last entry, because the descent goes on into the child right
        // of it.
        x.path[x.pathLen++] = {child, p->count};
        child = p->childAt(p->count);
    }
    while (x.pathLen > 0) {
        const PathStep& last = x.path[x.pathLen - 1];
        // Needs no decrement after a climb: the position already names the entry just below the
        // child that was left.
        if (last.pos > 0)
            return pathEntry(fb, k, ref, key);
        if (x.pathLen == 1)
            break;
        --x.pathLen;
    }
    // Emptied as in nextStep, so the next backward step begins at the greatest entry.
    x.pathLen = 0;
    return st.fail(ErrNoSmaller);
}

// ---------------------------------------------------------------- insertion

// 1: inserted; 0: an equal entry exists; -1: error.
int IsamEngine::Impl::insertKey(FileblockRec* fb, int k, const SearchKey& s)
{
    IndexDesc& x = fb->idx[k];
    const int pageSize = x.pageSize;
    Entry item;
    setEntryKey(item, s);
    item.child = 0;

    // The first key of an empty index makes a root that is also a leaf, recognised by its
    // leftChild of 0.
    if (x.root == 0) {
        PagePin r = allocPage(fb, k);
        if (!r)
            return -1;
        r->count = 1;
        r->leftChild = 0;
        r->e[0] = item;
        x.root = r.pageNo();
        ++x.usedKeys;
        x.headerChanged = true;
        return 1;
    }

    // The way down is kept in a local stack, not in x.path, so the reader's path is not adjusted
    // here; InsertKey marks it invalid beforehand.
    PathStep stack[MaxHeight];
    int depth = 0;
    bool allFull = true;
    for (int32_t pageNo = x.root; pageNo != 0;) {
        if (depth == MaxHeight)
            return failed(ErrFileDefect);
        PagePin p = getPage(fb, k, pageNo);
        if (!p)
            return -1;
        int m = 0;
        int r = 0;
        // Nothing has been changed up to this point, so a duplicate leaves the tree as it was.
        if (searchPage(p.page(), s, x.allowDups, m, r))
            return 0;
        allFull = allFull && p->count >= pageSize;
        stack[depth++] = {pageNo, r};
        pageNo = p->childAt(r);
    }
    // A root split would make the tree one level deeper than the path can hold.
    if (depth == MaxHeight && allFull)
        return failed(ErrPageBuffer);

    // Works upwards from the leaf. Each split hands its middle entry to the level above as the new
    // item, and the loop ends at the first page that can take the item or share with a neighbour,
    // or with a new root.
    for (int level = depth - 1;; --level) {
        PagePin p = getPage(fb, k, stack[level].page);
        if (!p)
            return -1;
        Page& pg = p.page();
        const int pos = stack[level].pos;
        if (pos < 0 || pos > pg.count)
            return failed(ErrFileDefect);
        // On an upper level the index pos puts the item right after the entry whose child was
        // split, so the new page becomes the next child in key order.
        if (pg.count < pageSize) {
            insertAt(pg, pos, item);
            p.setChanged();
            break;
        }

        // The full page with the new entry in place.
        Entry all[MaxPageSize + 1];
        std::copy(pg.e, pg.e + pos, all);
        all[pos] = item;
        std::copy(pg.e + pos, pg.e + pg.count, all + pos + 1);
        const int total = pg.count + 1;

        if (level > 0) {
            PagePin par = getPage(fb, k, stack[level - 1].page);
            if (!par)
                return -1;
            const int ci = stack[level - 1].pos;
            if (ci < 0 || ci > par->count)
                return failed(ErrFileDefect);
            // The right neighbour is preferred; the left one is used only when this page is the
            // parent's last child.
            const bool right = ci < par->count;
            if (right || ci > 0) {
                const int32_t nbNo = right ? par->e[ci].child : par->childAt(ci - 1);
                // The separator is the parent entry between the two pages. Its child link names
                // the right-hand page of the pair, which is the neighbour in one case and this
                // page in the other.
                Entry& sep = right ? par->e[ci] : par->e[ci - 1];
                PagePin nb = getPage(fb, k, nbNo);
                if (!nb)
                    return -1;
                if (nb->isLeaf() != pg.isLeaf())
                    return failed(ErrFileDefect);
                if (nb->count < pageSize) {
                    // Share the entries with the neighbour instead of splitting.
                    Entry seq[2 * MaxPageSize + 2];
                    int t = 0;
                    // Divides the entries evenly after one has gone up as the separator. With
                    // pageSize 4 there are 5 entries here, 2 in the neighbour and 1 separator:
                    // keep is (5 + 1 + 2) / 2 = 4, one goes up and the neighbour gets 3.
                    const int keep = (total + 1 + nb->count) / 2;
                    if (right) {
                        std::copy(all, all + total, seq);
                        t = total;
                        seq[t] = sep;
                        // The separator coming down takes over the neighbour's leftmost child,
                        // whose keys lie directly above it.
                        seq[t++].child = nb->leftChild;
                        std::copy(nb->e, nb->e + nb->count, seq + t);
                        t += nb->count;
                        std::copy(seq, seq + keep, pg.e);
                        pg.count = keep;
                        const Entry& up = seq[keep];
                        // The child of the entry going up holds the keys just above it, so it
                        // becomes the neighbour's leftmost child.
                        nb->leftChild = up.child;
                        nb->count = t - keep - 1;
                        std::copy(seq + keep + 1, seq + t, nb->e);
                        // Only key and reference of the separator change. Its link must still name
                        // the neighbour, which keeps its page number.
                        const int32_t link = sep.child;
                        sep = up;
                        sep.child = link;
                    } else {
                        std::copy(nb->e, nb->e + nb->count, seq);
                        t = nb->count;
                        seq[t] = sep;
                        seq[t++].child = pg.leftChild;
                        std::copy(all, all + total, seq + t);
                        t += total;
                        // The left page gets what remains after this page's share and the
                        // separator. With 8 entries in seq and keep 4, give is 3, seq[3] goes up
                        // and the last 4 stay here.
                        const int give = t - keep - 1;
                        std::copy(seq, seq + give, nb->e);
                        nb->count = give;
                        const Entry& up = seq[give];
                        pg.leftChild = up.child;
                        std::copy(seq + give + 1, seq + t, pg.e);
                        pg.count = keep;
                        // Here the separator's link names this page, not the neighbour, and must
                        // survive the exchange in the same way.
                        const int32_t link = sep.child;
                        sep = up;
                        sep.child = link;
                    }
                    p.setChanged();
                    nb.setChanged();
                    par.setChanged();
                    break;
                }
            }
        }

        // Split: the old page keeps the first half, the middle entry moves up and the new
        // page takes every entry after it, so that an odd page size loses nothing.
        PagePin q = allocPage(fb, k);
        if (!q)
            return -1;
        // With pageSize 5 there are 6 entries and half is 2: the first two stay, the third goes up
        // and the last three go to the new page. The child of the entry going up becomes the new
        // page's leftmost child.
        const int half = pageSize / 2;
        q->leftChild = all[half].child;
        q->count = total - half - 1;
        std::copy(all + half + 1, all + total, q->e);
        std::copy(all, all + half, pg.e);
        pg.count = half;
        p.setChanged();
        item = all[half];
        item.child = q.pageNo();

        if (level == 0) {
            PagePin r = allocPage(fb, k);
            if (!r)
                return -1;
            r->count = 1;
            // The old root keeps its page number and becomes the left child of the new root; the
            // item's link names the new right half. Only here does the tree grow by a level.
            r->leftChild = stack[0].page;
            r->e[0] = item;
            x.root = r.pageNo();
            break;
        }
    }
    ++x.usedKeys;
    x.headerChanged = true;
    return 1;
}

// ---------------------------------------------------------------- deletion

// Mends page p (child ci of parentNo), which holds fewer than half a page of entries, from
// its neighbour: borrowing when the neighbour can spare entries, else merging.
bool IsamEngine::Impl::repairUnderflow(FileblockRec* fb, int k, int32_t parentNo, int ci, PagePin& p)
{
    IndexDesc& x = fb->idx[k];
    const int pageSize = x.pageSize;
    const int half = pageSize / 2;
    PagePin par = getPage(fb, k, parentNo);
    if (!par)
        return false;
    if (ci < 0 || ci > par->count)
        return st.fail(ErrFileDefect);
    Page& pg = p.page();
    // Child ci has its right separator at e[ci] and its left one at e[ci - 1]. The last child has
    // no right neighbour and uses the left one.
    if (ci < par->count) {
        Entry& sep = par->e[ci];
        PagePin nb = getPage(fb, k, sep.child);
        if (!nb)
            return false;
        if (nb->isLeaf() != pg.isLeaf())
            return st.fail(ErrFileDefect);
        // Half of what the neighbour holds beyond the minimum, counting the separator. With
        // pageSize 10 and 4 entries here, a neighbour with 10 gives (10 - 5 + 1) / 2 = 3, leaving
        // 7 and 7. A neighbour with 5 gives 0, and the merge makes 4 + 1 + 5 = 10.
        const int borrow = (nb->count - half + 1) / 2;
        if (borrow > 0) {
            if (pg.count + borrow > pageSize)
                return st.fail(ErrFileDefect);
            // The separator counts as the first borrowed entry, so only borrow - 1 entries are
            // copied from the neighbour and the one after them goes up in its place.
            Entry down = sep;
            down.child = nb->leftChild;
            pg.e[pg.count++] = down;
            std::copy(nb->e, nb->e + borrow - 1, pg.e + pg.count);
            pg.count += borrow - 1;
            // Taken as a copy, because the shift below overwrites that slot.
            const Entry up = nb->e[borrow - 1];
            nb->leftChild = up.child;
            std::move(nb->e + borrow, nb->e + nb->count, nb->e);
            nb->count -= borrow;
            const int32_t link = sep.child;
            sep = up;
            sep.child = link;
            nb.setChanged();
        } else {
            if (pg.count + 1 + nb->count > pageSize)
                return st.fail(ErrFileDefect);
            Entry down = sep;
            down.child = nb->leftChild;
            pg.e[pg.count++] = down;
            std::copy(nb->e, nb->e + nb->count, pg.e + pg.count);
            pg.count += nb->count;
            // Removing the separator also removes the parent's link to the neighbour, so the
            // emptied page can then be freed.
            const int32_t nbNo = nb.pageNo();
            removeAt(par.page(), ci);
            if (!freePage(fb, k, nbNo))
                return false;
        }
    } else if (ci > 0) {
        Entry& sep = par->e[ci - 1];
        PagePin nb = getPage(fb, k, par->childAt(ci - 1));
        if (!nb)
            return false;
        if (nb->isLeaf() != pg.isLeaf())
            return st.fail(ErrFileDefect);
        const int borrow = (nb->count - half + 1) / 2;
        if (borrow > 0) {
            if (pg.count + borrow > pageSize)
                return st.fail(ErrFileDefect);
            // The separator and the neighbour's last borrow - 1 entries go in front.
            std::move_backward(pg.e, pg.e + pg.count, pg.e + pg.count + borrow);
            // First of the borrow - 1 entries that move over whole; the one before it goes up.
            // With 10 entries and borrow 3, e[8] and e[9] move, e[7] goes up and 7 stay.
            const int from = nb->count - borrow + 1;
            std::copy(nb->e + from, nb->e + nb->count, pg.e);
            Entry down = sep;
            // The old leftmost child lies between the separator and this page's former first
            // entry, so it hangs on the separator now. The child of the entry going up becomes the
            // new leftmost one.
            down.child = pg.leftChild;
            pg.e[borrow - 1] = down;
            pg.count += borrow;
            const Entry up = nb->e[from - 1];
            pg.leftChild = up.child;
            nb->count -= borrow;
            const int32_t link = sep.child;
            sep = up;
            sep.child = link;
            nb.setChanged();
        } else {
            if (nb->count + 1 + pg.count > pageSize)
                return st.fail(ErrFileDefect);
            Entry down = sep;
            down.child = pg.leftChild;
            nb->e[nb->count++] = down;
            std::copy(pg.e, pg.e + pg.count, nb->e + nb->count);
            nb->count += pg.count;
            nb.setChanged();
            // Merging to the left empties this page instead of the neighbour. The caller must not
            // use its contents after the return.
            const int32_t pNo = p.pageNo();
            removeAt(par.page(), ci - 1);
            par.setChanged();
            p.setChanged();
            return freePage(fb, k, pNo);
        }
    }
    par.setChanged();
    p.setChanged();
    return true;
}

// 1: removed; 0: not found; -1: error.
int IsamEngine::Impl::removeKey(FileblockRec* fb, int k, const SearchKey& s)
{
    IndexDesc& x = fb->idx[k];
    const int half = x.pageSize / 2;
    PathStep stack[MaxHeight];
    int depth = 0;
    // Stays -1 when the search runs off a leaf or the index is empty, which is reported as not
    // found.
    int leafLevel = -1;
    for (int32_t pageNo = x.root; pageNo != 0;) {
        if (depth == MaxHeight)
            return failed(ErrFileDefect);
        PagePin p = getPage(fb, k, pageNo);
        if (!p)
            return -1;
        int m = 0;
        int r = 0;
        if (!searchPage(p.page(), s, x.allowDups, m, r)) {
            stack[depth++] = {pageNo, r};
            pageNo = p->childAt(r);
            continue;
        }
        if (p->isLeaf()) {
            stack[depth] = {pageNo, m};
            removeAt(p.page(), m - 1);
            p.setChanged();
            leafLevel = depth;
            break;
        }
        // An inner entry takes the place of its predecessor, the last entry of the
        // rightmost leaf left of it, and keeps its own child.
        stack[depth++] = {pageNo, m - 1};
        // The child left of entry m holds the keys just below it; m - 1 was stored above as the
        // child position that repairUnderflow needs.
        int32_t down = p->childAt(m - 1);
        for (;;) {
            if (depth == MaxHeight)
                return failed(ErrFileDefect);
            PagePin q = getPage(fb, k, down);
            if (!q)
                return -1;
            // Follows the last child on each page. For an inner page the count is that child's
            // position, as the repair expects.
            stack[depth] = {down, q->count};
            if (q->isLeaf()) {
                if (q->count == 0)
                    return failed(ErrFileDefect);
                const Entry pred = q->e[q->count - 1];
                --q->count;
                q.setChanged();
                Entry& target = p->e[m - 1];
                // Only key and reference are replaced; the entry's child still holds the keys
                // above it. The leaf then loses its last entry, so a shortage always starts at a
                // leaf.
                target.ref = pred.ref;
                std::memcpy(target.key, pred.key, sizeof target.key);
                p.setChanged();
                break;
            }
            down = q->childAt(q->count);
            ++depth;
        }
        leafLevel = depth;
        break;
    }
    if (leafLevel < 0)
        return 0;

    for (int level = leafLevel; level > 0; --level) {
        PagePin p = getPage(fb, k, stack[level].page);
        if (!p)
            return -1;
        // A merge takes an entry from the parent, which may then fall short itself, so the check
        // moves up a level. Borrowing leaves the parent's count as it was. The root is exempt from
        // the minimum.
        if (p->count >= half)
            break;
        if (!repairUnderflow(fb, k, stack[level - 1].page, stack[level - 1].pos, p))
            return -1;
    }

    PagePin root = getPage(fb, k, x.root);
    if (!root)
        return -1;
    if (root->count == 0) {
        const int32_t oldRoot = x.root;
        // A merge below can use up the root's last entry, and its single remaining child then
        // becomes the root. For a leaf leftChild is 0, which leaves the index empty.
        x.root = root->leftChild;
        // Lets go of the pin before the page is freed.
        root = PagePin();
        if (!freePage(fb, k, oldRoot))
            return -1;
    }
    --x.usedKeys;
    x.headerChanged = true;
    return 1;
}

// ---------------------------------------------------------------- public

void IsamEngine::FindExactKey(Fileblock h, int keyNr, int32_t& ref, const IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    SearchKey s;
    // With duplicates, reference 0 sorts before the positive ones, so the search normally misses
    // and stops just below the first entry of this key.
    toSearchKey(key, 0, s);
    int32_t found = 0;
    const int r = d->treeSearch(fb, keyNr, s, found);
    if (r == 1) {
        d->st.reset();
        ref = found;
        return;
    }
    if (r == 0 && fb->idx[keyNr].allowDups) {
        d->st.reset();
        int32_t nextRef = 0;
        IsamKeyStr nextKey;
        if (d->nextStep(fb, keyNr, nextRef, nextKey)) {
            SearchKey n;
            toSearchKey(nextKey, 0, n);
            // The next entry may belong to a larger key, so the key part is compared again. ref is
            // written only on success.
            if (compareKeys(n.key, s.key) == 0) {
                ref = nextRef;
                return;
            }
            d->st.ok = false;
        }
    }
    settleNotFound(d->st, ErrNoMatch);
}

void IsamEngine::FindKeyAtLeast(Fileblock h, int keyNr, int32_t& ref, IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    SearchKey s;
    toSearchKey(key, 0, s);
    int32_t found = 0;
    const int r = d->treeSearch(fb, keyNr, s, found);
    if (r == 1) {
        d->st.reset();
        ref = found;
        key = IsamKeyStr(reinterpret_cast<const char*>(s.key + 1), s.key[0]);
        return;
    }
    if (r == 0) {
        // A miss leaves the path at the greatest smaller entry, or empty, so one step forward
        // gives the smallest key above the wanted one.
        d->st.reset();
        int32_t nextRef = 0;
        IsamKeyStr nextKey;
        if (d->nextStep(fb, keyNr, nextRef, nextKey)) {
            ref = nextRef;
            key = nextKey;
            return;
        }
    }
    settleNotFound(d->st, ErrNoKeyAtLeast);
}

void IsamEngine::FindKeyWithRef(Fileblock h, int keyNr, int32_t& ref, int direction, IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    SearchKey s;
    toSearchKey(key, ref, s);
    int32_t found = 0;
    const int r = d->treeSearch(fb, keyNr, s, found);
    if (r < 0)
        return;
    d->st.reset();
    if (r == 1) {
        int32_t entryRef = 0;
        IsamKeyStr entry;
        // Both values are read back from the entry: without duplicates the match ignores the
        // reference, so the stored one can differ from the caller's.
        if (d->pathEntry(fb, keyNr, entryRef, entry)) {
            ref = entryRef;
            key = entry;
        }
        return;
    }
    // Decides what a miss answers: above 0 the next larger entry, below 0 the next smaller one, 0
    // an error. The path already stands on the smaller one, so it is read without stepping.
    if (direction > 0) {
        int32_t nextRef = 0;
        IsamKeyStr nextKey;
        if (d->nextStep(fb, keyNr, nextRef, nextKey)) {
            ref = nextRef;
            key = nextKey;
        }
    } else if (direction < 0) {
        if (fb->idx[keyNr].pathLen == 0) {
            d->st.fail(ErrNoSmaller);
            return;
        }
        int32_t prevRef = 0;
        IsamKeyStr prevKey;
        if (d->pathEntry(fb, keyNr, prevRef, prevKey)) {
            ref = prevRef;
            key = prevKey;
        }
    } else {
        d->st.fail(ErrNoKeyRef);
    }
}

void IsamEngine::NextKeyOf(Fileblock h, int keyNr, int32_t& ref, IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    IndexDesc& x = fb->idx[keyNr];
    // An empty path needs no search: the step starts at the smallest entry and ignores the key and
    // reference passed in.
    if (x.pathLen == 0)
        x.pathValid = true;
    if (!x.pathValid) {
        if (!x.seqAllowed) {
            d->st.fail(ErrSequentialNext);
            return;
        }
        // Find the caller's entry again; if it is gone the path ends at its predecessor.
        SearchKey s;
        toSearchKey(key, ref, s);
        int32_t found = 0;
        if (d->treeSearch(fb, keyNr, s, found) < 0)
            return;
        d->st.reset();
    }
    int32_t nextRef = 0;
    IsamKeyStr nextKey;
    if (d->nextStep(fb, keyNr, nextRef, nextKey)) {
        ref = nextRef;
        key = nextKey;
    }
}

void IsamEngine::PrevKeyOf(Fileblock h, int keyNr, int32_t& ref, IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    IndexDesc& x = fb->idx[keyNr];
    // As in NextKeyOf, but an empty path leads to the greatest entry.
    if (x.pathLen == 0)
        x.pathValid = true;
    if (!x.pathValid) {
        if (!x.seqAllowed) {
            d->st.fail(ErrSequentialPrev);
            return;
        }
        SearchKey s;
        toSearchKey(key, ref, s);
        int32_t found = 0;
        const int r = d->treeSearch(fb, keyNr, s, found);
        if (r < 0)
            return;
        // If the entry was found again, the path stands on it and the ordinary step back below
        // gives the answer.
        d->st.reset();
        if (r == 0) {
            // The caller's entry is gone: the greatest entry below it is the answer.
            if (x.pathLen == 0) {
                d->st.fail(ErrNoSmaller);
                return;
            }
            int32_t prevRef = 0;
            IsamKeyStr prevKey;
            if (d->pathEntry(fb, keyNr, prevRef, prevKey)) {
                ref = prevRef;
                key = prevKey;
            }
            return;
        }
    }
    int32_t prevRef = 0;
    IsamKeyStr prevKey;
    if (d->prevStep(fb, keyNr, prevRef, prevKey)) {
        ref = prevRef;
        key = prevKey;
    }
}

void IsamEngine::ResetKeyPath(Fileblock h, int keyNr)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    if (!fb)
        return;
    // Touches only the state in memory and reads no page. Afterwards NextKeyOf begins at the
    // smallest entry and PrevKeyOf at the greatest.
    fb->idx[keyNr].pathLen = 0;
    fb->idx[keyNr].pathValid = true;
}

void IsamEngine::InsertKey(Fileblock h, int keyNr, int32_t ref, const IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Write);
    if (!fb || !d->checkWritable(fb))
        return;
    IndexDesc& x = fb->idx[keyNr];
    SearchKey s;
    toSearchKey(key, ref, s);
    // Compared with the length of this index, which may be below the limit toSearchKey cuts to.
    if (s.key[0] > x.keyLen) {
        d->st.fail(ErrKeyTooLong);
        return;
    }
    // Refused before anything changes, so that the file keeps what it had.
    d->saveBegin(fb);
    bool ok = d->checkFreeChain(fb, keyNr) && d->markChanged(fb);
    if (ok) {
        // Set before the attempt, as entries may move between pages. It stays set when the key
        // turns out to be a duplicate.
        x.pathValid = false;
        const int r = d->insertKey(fb, keyNr, s);
        if (r == 0 && d->st.ok)
            d->st.fail(ErrDuplicate);
        ok = r == 1;
    }
    d->saveEnd(fb, ok, ErrSaveModeAddKey);
}

void IsamEngine::RemoveKey(Fileblock h, int keyNr, int32_t ref, const IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Write);
    if (!fb || !d->checkWritable(fb))
        return;
    d->saveBegin(fb);
    bool ok = d->markChanged(fb);
    if (ok) {
        fb->idx[keyNr].pathValid = false;
        SearchKey s;
        toSearchKey(key, ref, s);
        // The reference helps to pick the entry only where duplicates are allowed; otherwise the
        // key alone decides what is removed.
        const int r = d->removeKey(fb, keyNr, s);
        if (r == 0 && d->st.ok)
            d->st.fail(ErrKeyToDelete);
        ok = r == 1;
    }
    d->saveEnd(fb, ok, ErrSaveModeDelKey);
}

int32_t IsamEngine::KeyEntryCount(Fileblock h, int keyNr)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    // Answers from the header's counter without walking the tree. A refused call gives 0 as well,
    // so only the status tells it from an empty index.
    return fb ? fb->idx[keyNr].usedKeys : 0;
}

void IsamEngine::ApproxKeyPosition(Fileblock h, int keyNr, uint16_t& relPos, int32_t ref,
                                   const IsamKeyStr& key, uint16_t scale)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    const IndexDesc& x = fb->idx[keyNr];
    if (scale == 0) {
        d->st.fail(ErrApproxPos);
        return;
    }
    if (x.root == 0) {
        d->st.fail(ErrIndexEmptyPos);
        return;
    }
    SearchKey s;
    toSearchKey(key, ref, s);
    // Assumed filling of a child page, three quarters of pageSize. The estimate reads at most the
    // root and one child and treats the root's subtrees as equally large.
    const int64_t e = x.pageSize - x.pageSize / 4;
    PagePin root = d->getPage(fb, keyNr, x.root);
    if (!root)
        return;
    int m = 0;
    int r = 0;
    const bool match = searchPage(root.page(), s, x.allowDups, m, r);
    const int64_t c1 = root->count;
    const int64_t p1 = match ? m : r;
    int64_t c2 = e;
    int64_t p2 = 0;
    if (!match && !root->isLeaf()) {
        PagePin child = d->getPage(fb, keyNr, root->childAt(r));
        if (!child)
            return;
        int m2 = 0;
        int r2 = 0;
        const bool match2 = searchPage(child.page(), s, x.allowDups, m2, r2);
        c2 = child->count;
        p2 = match2 ? m2 : r2;
    }
    // Each root child counts as e entries plus a separator. With pageSize 8, e is 6, and a root of
    // 3 entries gives 7 * 4 = 28 places.
    const int64_t dd = (e + 1) * (c1 + 1);
    int64_t v = 0;
    if (p2 == 1 && p1 == 0) {
        v = 1;
    } else {
        // Scales the position in the child to e + 1 places, rounded to nearest. Entry 3 of 6 gives
        // g = 3 * 7 * 2 / 6 = 7 and 7 - 3 = 4; below root entry 1 that makes v = 4 + 7 = 11, and
        // with scale 100 the result is 11 * 101 / 28 = 39.
        const int64_t g = c2 > 0 ? (p2 * (e + 1) * 2) / c2 : 0;
        v = (g - g / 2) + (e + 1) * p1;
    }
    relPos = uint16_t(std::min<int64_t>(v * (int64_t(scale) + 1) / dd, scale));
}

void IsamEngine::KeyAtApproxPosition(Fileblock h, int keyNr, uint16_t relPos, uint16_t scale,
                                     int32_t& ref, IsamKeyStr& key)
{
    FileblockRec* fb = d->enterIndex(h, keyNr);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    IndexDesc& x = fb->idx[keyNr];
    if (scale == 0 || relPos > scale) {
        d->st.fail(ErrApproxAt);
        return;
    }
    if (x.root == 0) {
        d->st.fail(ErrIndexEmptyAt);
        return;
    }
    PagePin root = d->getPage(fb, keyNr, x.root);
    if (!root)
        return;
    // In a root that is a leaf each entry takes one place, so u below is always 0 and e is never
    // used as a divisor.
    const int64_t e = root->isLeaf() ? 0 : x.pageSize - x.pageSize / 4;
    const int64_t hh = (e + 1) * (int64_t(root->count) + 1);
    // Reverses the estimate and adds about half a step of the scale when there are more places
    // than steps. With 28 places, relPos 39 and scale 100 this is 28 * 39 / 101 = 10, so i is 1
    // and u is 3.
    int64_t t = hh * relPos / (int64_t(scale) + 1) + hh / scale - (hh / scale) / 2;
    if (t >= hh)
        t = hh - 1;
    const int64_t i = t / (e + 1);
    const int64_t u = t % (e + 1);

    const Entry* chosen = nullptr;
    PagePin child;
    if (!root->isLeaf() && u != 0) {
        child = d->getPage(fb, keyNr, root->childAt(int(i)));
        if (!child)
            return;
        int64_t pos = 0;
        if (u == 2 && i == 0) {
            pos = 2;
        } else {
            // Scales u back to the child's real count, rounded and at least 1. For u = 3 and 6
            // entries, j is 6 and the position is 3, the entry the example in ApproxKeyPosition
            // started from.
            const int64_t j = (u * child->count * 2) / e;
            pos = std::max<int64_t>(j - j / 2, 1);
        }
        pos = std::min<int64_t>(pos, child->count);
        if (pos >= 1)
            chosen = &child->e[pos - 1];
    }
    // u = 0 means root entry i itself, which also stands in when the child is empty. With i = 0
    // there is no such entry.
    if (!chosen && i != 0)
        chosen = &root->e[i - 1];

    if (!chosen) {
        // The place before the first entry is answered with reference 0 and an empty key. The path
        // is emptied, so NextKeyOf goes on with the smallest entry.
        ref = 0;
        key.clear();
        x.pathLen = 0;
        x.pathValid = true;
        return;
    }
    // chosen points into a pinned page, so its values must be copied before the pins are dropped
    // below.
    ref = chosen->ref;
    key = entryKey(*chosen);
    // Stand on the entry, so that stepping goes on from it.
    SearchKey s;
    toSearchKey(key, ref, s);
    int32_t found = 0;
    child = PagePin();
    root = PagePin();
    // Only a real error keeps its status; a search that ends in a miss would otherwise leave ok
    // cleared.
    if (d->treeSearch(fb, keyNr, s, found) >= 0)
        d->st.reset();
}

}
