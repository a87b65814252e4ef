/*
 * Checks the map from single calls up to long random runs: adding, replacing and deleting keys,
 * walking them, writing and reading the text form, and the side index and record pool underneath.
 * A key walk goes by bucket, which is the key hash masked with the bucket count minus one, and
 * within a bucket by insertion; much of what is compared rests on that order. The longer tests
 * apply each operation to a standard container as well and compare the two at intervals. Keys and
 * values are compared mostly as the text Show gives.
 */
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "DSTestUtil.h"
#include "support/ConsoleCapture.h"
#include "Files/Support/DS_List.h"
#include "Files/Support/DS_Map.h"
#include "Files/Support/Support_CRC32.h"

using dstest::DSFixture;
using dstest::Show;
using dstest::Val;

namespace {

class DSMap : public DSFixture {
protected:
    // Steps from key to key through the map itself. There is no limit on the steps, so a walk that
    // returned to an earlier key would hang here.
    static std::vector<std::string> Keys(const CDS_Map& m) {
        std::vector<std::string> out;
        for (const VMValue* k = m.FindFirst(); k != nullptr; k = m.FindNext(k)) out.push_back(Show(k));
        return out;
    }
    // "<absent>" cannot be mistaken for a stored string or real, whose shown text starts with "s:"
    // or "r:".
    static std::string ValueOf(const CDS_Map& m, const Val& key) {
        DSMapEntry* e = m.Find(key.p());
        return e ? Show(&e->value) : "<absent>";
    }
};

TEST_F(DSMap, AddKeepsTheFirstValueAndReplaceTheLast) {
    CDS_Map m;
    EXPECT_TRUE(m.Add(Val("k").p(), Val(1).p()));
    EXPECT_FALSE(m.Add(Val("k").p(), Val(2).p()));
    EXPECT_EQ(ValueOf(m, Val("k")), "r:1");
    // The result tells whether the key was already there, not whether the store worked: for "new"
    // it is false, yet the value 4 goes in.
    EXPECT_TRUE(m.Replace(Val("k").p(), Val(3).p()));
    EXPECT_FALSE(m.Replace(Val("new").p(), Val(4).p()));
    EXPECT_EQ(ValueOf(m, Val("k")), "r:3");
    EXPECT_EQ(ValueOf(m, Val("new")), "r:4");
    Val old;
    // The third argument receives the replaced value.
    m.Set(Val("k").p(), Val("s").p(), old.p());
    EXPECT_EQ(Show(old.p()), "r:3");
    EXPECT_EQ(m.Size(), 2);
    m.Delete(Val("k").p());
    // Deleting a missing key changes nothing, so the two deletes take the size from 2 to 1.
    m.Delete(Val("absent").p());
    EXPECT_EQ(m.Size(), 1);
    EXPECT_FALSE(m.Exists(Val("k").p()));
}

TEST_F(DSMap, KeysOfDifferentKindsOrSignsAreDistinct) {
    CDS_Map m;
    m.Add(Val(1).p(), Val("real one").p());
    m.Add(Val("1").p(), Val("text one").p());
    // The doubles 0.0 and -0.0 compare equal with ==, so keeping them as two keys takes a
    // comparison that sees the sign.
    m.Add(Val(0.0).p(), Val("zero").p());
    m.Add(Val(-0.0).p(), Val("minus zero").p());
    EXPECT_EQ(m.Size(), 4);
    EXPECT_EQ(ValueOf(m, Val(1)), "s:real one");
    EXPECT_EQ(ValueOf(m, Val("1")), "s:text one");
    EXPECT_EQ(ValueOf(m, Val(-0.0)), "s:minus zero");
    // A walk over 0 and -0 visits each once and ends.
    EXPECT_EQ(Keys(m).size(), 4u);

    // One array is one key, however often it is added.
    Val arr;
    // Storing an element makes the value an array. The same array is then offered twice, and the
    // key count rises from 4 to 5 only.
    Array_SetElement(arr.p(), Val(1).p(), 0);
    EXPECT_TRUE(m.Add(arr.p(), Val(1).p()));
    EXPECT_FALSE(m.Add(arr.p(), Val(2).p()));
    EXPECT_EQ(Keys(m).size(), 5u);
}

TEST_F(DSMap, CollidingKeysKeepTheirOwnValues) {
    // Two texts with one CRC-32.
    Val a("plumless"), b("buckeroo");
    // Stops the test if the premise fails, since without equal hashes the checks below would prove
    // nothing about collisions.
    ASSERT_EQ(DS_MapKeyHash(a.p()), DS_MapKeyHash(b.p()));
    CDS_Map m;
    m.Set(a.p(), Val(1).p());
    m.Set(b.p(), Val(2).p());
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(ValueOf(m, a), "r:1");
    EXPECT_EQ(ValueOf(m, b), "r:2");
    // Removes the later of the two colliding keys first. After b is added again, the earlier one
    // goes, so deletion is tried from both ends of the pair.
    m.Delete(b.p());
    EXPECT_EQ(ValueOf(m, a), "r:1");
    EXPECT_EQ(m.Size(), 1);
    m.Add(b.p(), Val(3).p());
    m.Delete(a.p());
    EXPECT_EQ(ValueOf(m, b), "r:3");
}

TEST_F(DSMap, IteratesByBucketOfTheKeyHashThenByInsertion) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("key" + std::to_string(i));
    // Forty keys in 8 buckets put at least five in some bucket, so the order within a bucket has
    // to show.
    CDS_Map forward(8), backward(8);
    for (const std::string& n : names) forward.Add(Val(n.c_str()).p(), Val(1).p());
    for (auto it = names.rbegin(); it != names.rend(); ++it) backward.Add(Val(it->c_str()).p(), Val(1).p());

    // Expected: stable by bucket (CRC AND 7), insertion order within one.
    std::vector<std::tuple<uint32_t, int, std::string>> order;
    // The tuple sorts by bucket first and by insertion number second. Masking with 7 picks the
    // bucket because the count, 8, is a power of two.
    for (int i = 0; i < 40; ++i) order.emplace_back(CRC32(names[i].c_str()) & 7, i, "s:" + names[i]);
    std::sort(order.begin(), order.end());
    std::vector<std::string> expected;
    for (auto& t : order) expected.push_back(std::get<2>(t));
    EXPECT_EQ(Keys(forward), expected);

    std::vector<std::string> back = Keys(backward);
    ASSERT_EQ(back.size(), expected.size());
    EXPECT_NE(back, expected);  // within a bucket the insertion order shows
    // Skips the two characters "s:" that Show puts before the key, as the hash covers the bare
    // text.
    auto bucketOf = [](const std::string& shown) { return CRC32(shown.c_str() + 2) & 7; };
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end(),
                               [&](const std::string& x, const std::string& y) { return bucketOf(x) < bucketOf(y); }));
}

TEST_F(DSMap, WalkEnds) {
    CDS_Map m;
    EXPECT_EQ(m.FindFirst(), nullptr);
    EXPECT_EQ(m.FindLast(), nullptr);
    m.Add(Val("a").p(), Val(1).p());
    m.Add(Val("b").p(), Val(2).p());
    m.Add(Val("c").p(), Val(3).p());
    // Which key comes first depends on the hashes, so both ends are asked of the map and not
    // named.
    const VMValue* first = m.FindFirst();
    const VMValue* last = m.FindLast();
    EXPECT_EQ(m.FindPrevious(first), nullptr);
    EXPECT_EQ(m.FindNext(last), nullptr);
    // Compares addresses: stepping forward and back must return the very key stored in the map,
    // not an equal copy.
    EXPECT_EQ(m.FindPrevious(m.FindNext(first)), first);
    // A key that is not in the map has no neighbour, so the walk ends in either direction.
    EXPECT_EQ(m.FindNext(Val("zz").p()), nullptr);
    EXPECT_EQ(m.FindPrevious(Val("zz").p()), nullptr);
}

TEST_F(DSMap, ClearDestroysMarkedStructuresAndAssignDoesNot) {
    int list = DS_List_AllocIndex();
    DS_ListTable.slots[list] = new CDS_List();
    int inner = DS_Map_AllocIndex();
    DS_MapTable.slots[inner] = new CDS_Map();
    CDS_Map m, copy;
    m.Add(Val("l").p(), Val::Marked(list, VALUE_MARK_LIST).p());
    m.Add(Val("m").p(), Val::Marked(inner, VALUE_MARK_MAP).p());
    m.Add(Val("dead").p(), Val::Marked(99, VALUE_MARK_MAP).p());
    copy.Assign(&m);
    // The copy carries the same marked handles, so destroying them here would leave m naming
    // structures that no longer exist.
    copy.Assign(nullptr);  // disposes entries only
    EXPECT_TRUE(DS_Exists(list, DS_KIND_LIST));
    // Only Clear follows the marks. The list and the inner map go, and handle 99, which names no
    // map, is passed over.
    m.Clear();
    EXPECT_FALSE(DS_Exists(list, DS_KIND_LIST));
    EXPECT_FALSE(DS_Exists(inner, DS_KIND_MAP));
    EXPECT_TRUE(m.Empty());
}

TEST_F(DSMap, CreateWithPairsKeepsTheFirstOfARepeatedKey) {
    // After the count come triples of key, number and text. A null text selects the number, so
    // "status" is 200; for "url" the text is used and 0.0 is ignored. The third triple repeats
    // "status" and is dropped, which leaves two entries.
    int index = DS_CreateMapWithPairs(3, "status", 200.0, static_cast<const char*>(nullptr), "url", 0.0,
                                      "http://x", "status", 1.0, static_cast<const char*>(nullptr));
    CDS_Map* m = DS_MapFromIndex(index);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 2);
    EXPECT_EQ(ValueOf(*m, Val("status")), "r:200");
    EXPECT_EQ(ValueOf(*m, Val("url")), "s:http://x");
    DS_MapDestroy(index);
    EXPECT_EQ(DS_MapFromIndex(index), nullptr);
}

class DSMapText : public DSFixture {};

TEST_F(DSMapText, GoldenTexts) {
    struct Row {
        std::vector<std::pair<Val, Val>> entries;
        std::string text;
    };
    // Each entry is a flag, the key and the value. Flag 1 goes with a text key and a real value, 2
    // with the reverse, 0 with two reals. Text is written as the hex of its bytes, "a" as 61. A
    // real is its eight bytes from the highest down without the trailing zero bytes: 1 is
    // 3FF0000000000000 and becomes 3FF0, and 0 leaves no digits at all.
    Row rows[] = {
        {{}, ""},
        {{{Val("a"), Val(1)}}, "1:61:3FF0"},
        {{{Val(1), Val("a")}}, "2:3FF0:61"},
        {{{Val("z"), Val(0.0)}}, "1:7A:"},
        {{{Val(-0.0), Val("")}}, "2:80:"},
        {{{Val(0.5), Val(-2.25)}}, "0:3FE0:C002"},
    };
    for (Row& r : rows) {
        CDS_Map m;
        for (auto& [k, v] : r.entries) m.Add(k.p(), v.p());
        EXPECT_EQ(Take([&] { char* t = nullptr; m.Write(&t); return t; }()), r.text);
        CDS_Map back;
        ASSERT_TRUE(back.Read(r.text.c_str())) << r.text;
        // Writing the map that was read back must give the same text, so a loss in either
        // direction shows.
        EXPECT_EQ(Take([&] { char* t = nullptr; back.Write(&t); return t; }()), r.text);
    }
    CDS_Map m;
    // With flag 1 an empty value field means the real 0, not an empty text.
    ASSERT_TRUE(m.Read("1:7A:"));
    EXPECT_EQ(Show(&m.Find(Val("z").p())->value), "r:0");
}

TEST_F(DSMapText, RepeatedKeyKeepsItsFirstEntrySoKeyWalksEnd) {
    CDS_Map m;
    // The third entry repeats key 61 with 4000, the real 2, and is dropped in favour of the first.
    // The comma at the end is accepted.
    ASSERT_TRUE(m.Read("1:61:3FF0,1:62:,1:61:4000,"));
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(Show(&m.Find(Val("a").p())->value), "r:1");
    int steps = 0;
    // The limit of 10 lets a walk that goes round in a circle fail the count instead of hanging.
    for (const VMValue* k = m.FindFirst(); k != nullptr && steps < 10; k = m.FindNext(k)) ++steps;
    EXPECT_EQ(steps, 2);
}

TEST_F(DSMapText, MalformedTextsLeaveTheMapUnchanged) {
    // The last text starts with a complete entry before the bad part, so Read has to check the
    // whole text before it changes the map.
    const char* bad[] = {
        "1:61",                  // no value
        "4:61:3FF0",             // no such flag
        "1;61:3FF0",
        "1:6:3FF0",              // odd digits
        "1:61:3ff0",             // lower case
        "0:3FF0000000000000000:0",  // more than eight bytes
        "1:61:3FF0:",            // a stray field
        "1:61:3FF0,x",
    };
    testsupport::ConsoleCapture capture;
    for (const char* text : bad) {
        CDS_Map m;
        // With one entry in place, a size of 1 afterwards rules out both a cleared map and a
        // half-read one.
        m.Add(Val("keep").p(), Val(1).p());
        // Emptied for each text, so the exact comparison also proves that one message is printed
        // per failure.
        capture.clear();
        EXPECT_FALSE(m.Read(text)) << text;
        EXPECT_EQ(m.Size(), 1) << text;
        EXPECT_EQ(capture.text(), "ds_map_read: the text is cut short or malformed; nothing was read\n") << text;
    }
}

// The side index against a model, through every kind of change, for a map
// of one bucket, a few and the default count.
class DSMapIndex : public DSFixture {
protected:
    // "#2.5" is the real 2.5, anything else a text.
    static Val Key(const std::string& name) {
        // std::stod keeps the sign of zero, so "#-0" gives a different key from "#0".
        if (!name.empty() && name[0] == '#') return Val(std::stod(name.substr(1)));
        return Val(name.c_str());
    }
    using Model = std::map<std::string, std::string>;  // shown key -> shown value

    static void Expect(const CDS_Map& m, const Model& model, const std::vector<std::string>& universe,
                       const std::string& step) {
        EXPECT_TRUE(m.IndexConsistent()) << step;
        EXPECT_EQ(m.Size(), static_cast<int>(model.size())) << step;
        // The universe also holds names that are not in the map at this point, so a deleted key
        // that can still be found is caught.
        for (const std::string& name : universe) {
            Val k = Key(name);
            DSMapEntry* e = m.Find(k.p());
            auto it = model.find(Show(k.p()));
            std::string expected = it == model.end() ? "<absent>" : it->second;
            EXPECT_EQ(e != nullptr ? Show(&e->value) : "<absent>", expected) << step << ": " << name;
        }
        // The key walk follows the buckets, as the table's own iterator does.
        std::vector<const VMValue*> walked, iterated;
        // The limit allows one key more than the model has. A circular walk over 2 keys stops
        // after 3 and then fails the comparison.
        for (const VMValue* k = m.FindFirst(); k != nullptr && walked.size() <= model.size(); k = m.FindNext(k)) {
            walked.push_back(k);
        }
        // The iterator takes a non-const table; the cast is acceptable here because the loop only
        // reads.
        CHashIterator<DSMapEntry> it(const_cast<CHash<DSMapEntry>*>(m.GetHash()));
        for (DSMapEntry* e = it.Value(); e != nullptr; e = it.Next()) iterated.push_back(&e->key);
        // These are addresses of keys inside the entries, so both walks must visit the same
        // records in the same order.
        EXPECT_EQ(walked, iterated) << step;
        std::vector<const VMValue*> backward;
        for (const VMValue* k = m.FindLast(); k != nullptr && backward.size() <= model.size(); k = m.FindPrevious(k)) {
            backward.push_back(k);
        }
        // The backward walk is turned round so that it can be held against the same list.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, iterated) << step;
    }
};

// The end is left out: from 0 to 3 gives the numbers 0, 1 and 2.
std::vector<std::string> Names(const char* prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST_F(DSMapIndex, StaysWholeThroughEveryChange) {
    enum Kind { ADD, REPLACE, SET, DELETE, ASSIGN, READ, CLEAR };
    struct Op {
        Kind kind;
        std::vector<std::string> keys;
        double value;
        const char* text;  // READ
    };
    // The first two share one CRC-32, and the last two are the zeros that differ only in sign.
    const std::vector<std::string> collide = {"plumless", "buckeroo", "#1", "#0", "#-0"};
    // Each operation starts from the map the one before it left, so their order matters: k0 to k9
    // are added again after k0 to k29 were deleted, and the adds after CLEAR need a map that still
    // works.
    const std::vector<Op> ops = {
        {ADD, Names("k", 0, 60), 1, nullptr},
        {ADD, collide, 2, nullptr},
        {ADD, {"k3", "#1"}, 9, nullptr},  // present: no change
        {REPLACE, {"k5", "#1", "new1"}, 3, nullptr},
        {SET, {"buckeroo", "k7", "new2"}, 4, nullptr},
        {DELETE, Names("k", 0, 30), 0, nullptr},
        {DELETE, {"plumless", "absent", "#0"}, 0, nullptr},
        {ADD, Names("k", 0, 10), 5, nullptr},
        {ASSIGN, {"k3", "x1", "#2.5", "buckeroo"}, 6, nullptr},
        {READ, {}, 0, "1:61:3FF0,1:62:,1:61:4000"},
        {ADD, Names("k", 0, 40), 7, nullptr},
        {CLEAR, {}, 0, nullptr},
        {ADD, {"k1", "#2.5", "plumless", "buckeroo"}, 8, nullptr},
        {DELETE, {"k1", "buckeroo"}, 0, nullptr},
    };
    // Lists every key the operations use. A key missing here would escape the lookup checks and
    // show only in the size.
    std::vector<std::string> universe = Names("k", 0, 60);
    for (const char* extra : {"new1", "new2", "absent", "x1", "#2.5", "a", "b"}) universe.push_back(extra);
    universe.insert(universe.end(), collide.begin(), collide.end());

    // One bucket puts all keys in a single chain, four make long chains, and 4096 leaves most
    // buckets empty.
    for (int buckets : {1, 4, 4096}) {
        CDS_Map m(buckets);
        Model model;
        int n = 0;
        for (const Op& op : ops) {
            std::string step = "buckets " + std::to_string(buckets) + ", step " + std::to_string(n++);
            Val value(op.value);
            switch (op.kind) {
                case ADD:
                    for (const std::string& k : op.keys) {
                        m.Add(Key(k).p(), value.p());
                        // emplace leaves a present key alone, just as Add does; the assignment
                        // used for REPLACE and SET overwrites.
                        model.emplace(Show(Key(k).p()), Show(value.p()));
                    }
                    break;
                case REPLACE:
                case SET:
                    for (const std::string& k : op.keys) {
                        if (op.kind == REPLACE) m.Replace(Key(k).p(), value.p()); else m.Set(Key(k).p(), value.p());
                        model[Show(Key(k).p())] = Show(value.p());
                    }
                    break;
                case DELETE:
                    for (const std::string& k : op.keys) {
                        m.Delete(Key(k).p());
                        model.erase(Show(Key(k).p()));
                    }
                    break;
                case ASSIGN: {
                    // Eight buckets is none of the counts tried for m, so the copy is made between
                    // maps of different shape.
                    CDS_Map other(8);
                    model.clear();
                    for (const std::string& k : op.keys) {
                        other.Add(Key(k).p(), value.p());
                        model[Show(Key(k).p())] = Show(value.p());
                    }
                    m.Assign(&other);
                    break;
                }
                case READ:
                    ASSERT_TRUE(m.Read(op.text));
                    // Read replaces everything the map held, so the model is set afresh and not
                    // added to.
                    model = {{"s:a", "r:1"}, {"s:b", "r:0"}};
                    break;
                case CLEAR:
                    m.Clear();
                    model.clear();
                    break;
            }
            Expect(m, model, universe, step);
        }
    }
}

TEST_F(DSMapIndex, LongRunsOfAddsAndDeletesAgreeWithAModel) {
    // Many deletes inside long probe runs: each must leave every other key
    // reachable.
    std::mt19937 random(42);
    std::vector<std::string> universe = Names("key", 0, 300);
    CDS_Map m(8);
    Model model;
    for (int i = 0; i < 6000; ++i) {
        const std::string& name = universe[random() % universe.size()];
        Val k = Key(name);
        Val v(i);
        // Two of the three choices insert a missing key and one deletes, so about 200 of the 300
        // keys are present once the run has settled.
        switch (random() % 3) {
            case 0:
                m.Add(k.p(), v.p());
                model.emplace(Show(k.p()), Show(v.p()));
                break;
            case 1:
                m.Replace(k.p(), v.p());
                model[Show(k.p())] = Show(v.p());
                break;
            default:
                m.Delete(k.p());
                model.erase(Show(k.p()));
                break;
        }
        // A full comparison looks up all 300 keys, so it runs every 500 operations, 12 times in
        // all and the last time after the final one.
        if (i % 500 == 499) Expect(m, model, universe, "op " + std::to_string(i));
    }
}

// Entries come from slabs the map owns and reuse the records of deleted
// ones; none of that may show in the order, the values or the memory.
class DSMapPool : public DSMap {
protected:
    // The order the map must walk in: bucket by bucket, within a bucket the
    // order in which the keys (last) went in.
    struct OrderModel {
        std::vector<std::vector<std::string>> buckets;
        explicit OrderModel(int n) : buckets(static_cast<size_t>(n)) {}
        std::vector<std::string>& Of(const Val& k) {
            // Works only for a power of two: with 16 buckets the mask is 15 and keeps the low four
            // bits of the hash.
            return buckets[DS_MapKeyHash(k.p()) & (buckets.size() - 1)];
        }
        void Add(const Val& k) {
            auto& b = Of(k);
            // A key that is already present keeps its place, because setting it again changes the
            // value alone.
            if (std::find(b.begin(), b.end(), Show(k.p())) == b.end()) b.push_back(Show(k.p()));
        }
        void Delete(const Val& k) {
            auto& b = Of(k);
            // Nothing remembers the old place, so a key that is deleted and added again goes to
            // the end of its bucket.
            b.erase(std::remove(b.begin(), b.end(), Show(k.p())), b.end());
        }
        std::vector<std::string> Walk() const {
            std::vector<std::string> out;
            for (const auto& b : buckets) out.insert(out.end(), b.begin(), b.end());
            return out;
        }
    };
    // Short keys, keys at and just past the length kept inside a record,
    // long keys and reals.
    static std::string KeyName(int i) {
        switch (i % 4) {
            case 0: return "k" + std::to_string(i);
            case 1: {  // 31 to 33 bytes
                std::string digits = std::to_string(i);
                // The padding makes up for the digits, so the total length is 31 + i % 3: 9 gives
                // 31 bytes, 1 gives 32 and 5 gives 33. The number at the end keeps the keys
                // distinct.
                return std::string(31 + i % 3 - digits.size(), 'x') + digits;
            }
            case 2: return "a long key, well past any inline room: " + std::to_string(i);
            default: return "#" + std::to_string(i);
        }
    }
    static Val Key(const std::string& name) {
        if (name[0] == '#') return Val(std::stod(name.substr(1)));
        return Val(name.c_str());
    }
};

TEST_F(DSMapPool, OrderAndValuesHoldThroughAddsAndDeletesThatReuseRecords) {
    // With 400 names, 16 buckets hold up to 25 each on average, which tests the order inside a
    // bucket; with 4096 the order of the buckets themselves counts more.
    for (int buckets : {16, 4096}) {
        CDS_Map m(buckets);
        OrderModel order(buckets);
        std::map<std::string, std::string> values;
        std::mt19937 random(7);
        for (int step = 0; step < 20000; ++step) {
            std::string name = KeyName(static_cast<int>(random() % 400));
            Val k = Key(name);
            if (random() % 5 < 3) {
                // Odd steps store a number and even ones a text, so a reused record may have to
                // change the kind of value it holds.
                Val v(step % 2 ? Val(step) : Val(("v" + std::to_string(step)).c_str()));
                m.Set(k.p(), v.p());
                order.Add(k);
                values[Show(k.p())] = Show(v.p());
            } else {
                m.Delete(k.p());
                order.Delete(k);
                values.erase(Show(k.p()));
            }
            if (step % 4000 == 3999) {
                std::string at = std::to_string(buckets) + " buckets, step " + std::to_string(step);
                // Stops at the first wrong order, since after that the model no longer describes
                // the map.
                ASSERT_EQ(Keys(m), order.Walk()) << at;
                for (const auto& [shown, value] : values) {
                    // Rebuilds the key from its shown text. That is exact here because the real
                    // keys are whole numbers below 400.
                    Val key = shown[0] == 's' ? Val(shown.substr(2).c_str()) : Val(std::stod(shown.substr(2)));
                    EXPECT_EQ(ValueOf(m, key), value) << at << ": " << shown;
                }
                EXPECT_TRUE(m.IndexConsistent()) << at;
            }
        }
    }
}

TEST_F(DSMapPool, KeysThatLookAlikeStayApart) {
    const std::string at31(31, 'q'), at32(32, 'q');
    std::string at31b = at31;
    at31b.back() = 'r';
    // Near misses of each sort: one text the beginning of another, a trailing space, two of 31
    // bytes that differ in the last one, and two that differ only in being 32 or 33 bytes long.
    const std::vector<std::string> texts = {"k1", "k10", "k1 ", "", "1", at31, at31b, at32, at32 + "q"};
    CDS_Map m;
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(m.Add(Val(texts[i].c_str()).p(), Val(int(i)).p()));
    EXPECT_TRUE(m.Add(Val(1).p(), Val(100).p()));  // the real 1 is not the text "1"
    EXPECT_EQ(m.Size(), static_cast<int>(texts.size()) + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each key overwrites its own value with its position plus 50. If two texts were taken for
        // one key, one of them would later show the number of the other.
        m.Set(Val(texts[i].c_str()).p(), Val(int(i) + 50).p());
        EXPECT_EQ(ValueOf(m, Val(texts[i].c_str())), "r:" + std::to_string(i + 50)) << texts[i];
    }
    EXPECT_EQ(ValueOf(m, Val(1)), "r:100");
    // Removes the close neighbours of the two texts checked next. These are at positions 6 and 8,
    // hence 56 and 58.
    m.Delete(Val(at31.c_str()).p());
    m.Delete(Val(at32.c_str()).p());
    EXPECT_EQ(ValueOf(m, Val(at31b.c_str())), "r:56");
    EXPECT_EQ(ValueOf(m, Val((at32 + "q").c_str())), "r:58");
    EXPECT_EQ(ValueOf(m, Val(at31.c_str())), "<absent>");
    // A key walk hands out keys that read as the texts that went in.
    std::vector<std::string> walked = Keys(m);
    EXPECT_NE(std::find(walked.begin(), walked.end(), "s:" + at31b), walked.end());
    EXPECT_NE(std::find(walked.begin(), walked.end(), "s:" + at32 + "q"), walked.end());
}

TEST_F(DSMapPool, ClearedMapIsReusedAsNew) {
    CDS_Map m(64), fresh(64);
    for (int i = 0; i < 3000; ++i) m.Add(Key(KeyName(i)).p(), Val(i).p());
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.PoolCapacity(), 0) << "a cleared map gives its slabs back";
    EXPECT_EQ(m.FindFirst(), nullptr);
    // Takes 2999, 2996 and so on down to 2, a thousand keys in reverse, so neither the set nor the
    // order matches the first filling.
    for (int i = 2999; i >= 0; i -= 3) {
        m.Add(Key(KeyName(i)).p(), Val(-i).p());
        fresh.Add(Key(KeyName(i)).p(), Val(-i).p());
    }
    // The same keys in the same order must walk alike, which also requires the cleared map to keep
    // its 64 buckets.
    EXPECT_EQ(Keys(m), Keys(fresh));
    for (int i = 0; i < 3000; ++i) {
        // The second filling used just the numbers that leave 2 when divided by 3; any other key
        // found would be left from before the clear.
        EXPECT_EQ(ValueOf(m, Key(KeyName(i))), i % 3 == 2 ? "r:" + std::to_string(-i) : "<absent>") << i;
    }
    EXPECT_TRUE(m.IndexConsistent());
}

TEST_F(DSMapPool, MemoryGoesBackWhenTheMapIsEmptiedOrDestroyed) {
    // Taken before the map exists, so the comparison at the end covers the map object's own
    // contents, its slabs and any separately stored texts.
    int64_t bytes = MemoryManager::BytesInUse(), blocks = MemoryManager::BlocksInUse();
    auto* m = new CDS_Map();
    for (int i = 0; i < 5000; ++i) m->Add(Key(KeyName(i)).p(), Val(("value " + std::to_string(i)).c_str()).p());
    EXPECT_GE(m->PoolCapacity(), 5000);
    for (int i = 0; i < 5000; ++i) m->Delete(Key(KeyName(i)).p());
    EXPECT_EQ(m->PoolCapacity(), 0) << "a map emptied by deletes keeps no records";
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i) m->Add(Key(KeyName(i)).p(), Val(i).p());
        // Leaves 10 keys, so the map is never empty between rounds and cannot give its slabs back.
        // At most 2000 entries are alive at once; without reuse the three rounds would need 2000 +
        // 1990 + 1990 = 5980 records, above the limit of 4000.
        for (int i = 0; i < 1990; ++i) m->Delete(Key(KeyName(i)).p());
    }
    EXPECT_LE(m->PoolCapacity(), 2 * 2000) << "deleted records are reused, not added to";
    // Ten entries are still in the map, so the destructor has live keys to release and not just
    // empty slabs.
    delete m;
    EXPECT_EQ(MemoryManager::BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

}  // namespace
