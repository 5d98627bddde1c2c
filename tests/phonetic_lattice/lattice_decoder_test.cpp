// The phonetic-lattice decoder: records compiled by the grammar loaded, detected
// on, saved and loaded again; hand-built records it reads, and those that
// disagree with themselves, which it refuses whole.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "LatticeTestUtil.h"
#include "grammar_api/PhoneticLatticeDecoderApp.h"
#include "grammar_api/PhoneticLatticeGrammar.h"

using lattice_test::AddBlock;
using lattice_test::Block;
using lattice_test::DetectionBytes;
using lattice_test::Le32;
using lattice_test::WeightBytes;
using lattice_test::Z;

namespace {

// "id/pronunciation/threshold" of each node, in set order.
std::vector<std::string> NodesOf(const PhoneticLatticeDecoderApp& d) {
    std::vector<std::string> out;
    for (auto it = d.NodesBegin(); it != d.NodesEnd(); ++it)
        out.push_back(std::string(it->stream_id) + "/" + (*it)->pronunciation + "/" + std::to_string(it->threshold));
    return out;
}

// "id/pronunciation score first second" of each detection, in order.
std::vector<std::string> DetectionsOf(const PhoneticLatticeDecoderApp& d) {
    std::vector<std::string> out;
    // The vector keeps the order of the detections, so a comparison checks that order too. The
    // node pointers are read here, so the decoder must still hold the table they point into.
    for (const auto& x : d.Detections())
        out.push_back(std::string(x.node->stream_id) + "/" + x.node->pronunciation + " " + std::to_string(x.score) +
                      " " + std::to_string(x.first) + " " + std::to_string(x.second));
    return out;
}

// Writes the tree to its byte image and reads that into a fresh tree, so a caller goes on with
// what the image carries and nothing else. The checks are EXPECT because ASSERT returns without a
// value and cannot stand in a function that returns one.
clsTypedBTS ThroughImage(const clsTypedBTS& tree) {
    std::vector<unsigned char> image;
    EXPECT_EQ(tree.WriteBTSImage(image), 0);
    clsTypedBTS back(4096);
    EXPECT_EQ(back.ExistingBTS(image.data(), image.size(), true), 0);
    return back;
}

// Saves into a fresh tree, so a key found in the result was put there by this save and is not left
// over from an earlier record.
clsTypedBTS Saved(const PhoneticLatticeDecoderApp& d) {
    clsTypedBTS out(4096);
    EXPECT_EQ(d.SaveToFile(out), 1);
    return out;
}

void ExpectEmpty(const PhoneticLatticeDecoderApp& d) {
    EXPECT_TRUE(d.NodesBegin() == d.NodesEnd());
    EXPECT_TRUE(d.Detections().empty());
    const clsTypedBTS out = Saved(d);
    EXPECT_EQ(out.GetInt(PL_NUM_STREAMS, -1), 0);
    EXPECT_EQ(Block(out, PL_MAP), "");
    EXPECT_FALSE(out.KeyExists(PL_OUT_STREAMS, -1));
}

TEST(PhoneticLatticeDecoder, EmptyDecoder) {
    PhoneticLatticeDecoderApp d;
    ExpectEmpty(d);
    const clsTypedBTS out = Saved(d);
    EXPECT_EQ(Block(out, PL_ACOUSTIC_WEIGHT), WeightBytes(15.0f));
    EXPECT_EQ(out.GetInt(PL_NORMALIZE_SCORES, -1), 0);

    clsTypedBTS noMap(4096);
    noMap.AddInt(0, PL_NUM_STREAMS, -1);
    EXPECT_EQ(d.LoadFromFile(noMap), 0);
    ExpectEmpty(d);

    // What an empty decoder writes it reads again.
    clsTypedBTS saved = Saved(d);
    EXPECT_EQ(d.LoadFromFile(saved), 1);
    ExpectEmpty(d);
}

TEST(PhoneticLatticeDecoder, CompileLoadDetectSaveLoad) {
    PhoneticLatticeGrammar g;
    ASSERT_TRUE(g.AddPhonemeStream("yes", " y eh s ", -300));
    clsTypedBTS compiled(4096);
    g.Compile(compiled);
    clsTypedBTS record = ThroughImage(compiled);

    PhoneticLatticeDecoderApp d;
    ASSERT_EQ(d.LoadFromFile(record), 1);
    // Set order is byte order: '+' (0x2B) comes before 'S' (0x53) and that before 'y' (0x79). This
    // puts SIL at index 6 and yes at index 7, the indexes the detection records below carry.
    const std::vector<std::string> nodes = {
        "++BREATH++/+BREATH+/-1073741824", "++COUGH++/+COUGH+/-1073741824", "++NOISE++/+NOISE+/-1073741824",
        "++SMACK++/+SMACK+/-1073741824",   "++UH++/+UH+/-1073741824",       "++UM++/+UM+/-1073741824",
        "SIL/SIL/-1073741824",             "yes/Y EH S/-300"};
    EXPECT_EQ(NodesOf(d), nodes);
    EXPECT_TRUE(d.Detections().empty());

    d.OutputDetected("yes", "Y EH S", -300, 3, 65535);
    d.OutputDetected("yes", "Y EH S", -301, 1, 1);
    EXPECT_EQ(DetectionsOf(d), std::vector<std::string>{"yes/Y EH S -300 3 65535"});

    // Saved over the record it came from.
    EXPECT_EQ(d.SaveToFile(record), 1);
    // 7 is the position of yes in the table, written in place of its texts; a load turns it back
    // into a node.
    EXPECT_EQ(Block(record, PL_OUT_STREAMS), DetectionBytes(7, -300, 3, 65535));
    EXPECT_EQ(Block(record, PL_MAP), Block(compiled, PL_MAP));
    EXPECT_EQ(record.GetInt(PL_NUM_STREAMS, -1), 8);
    EXPECT_EQ(Block(record, PL_ACOUSTIC_WEIGHT), WeightBytes(15.0f));
    EXPECT_EQ(record.GetInt(PL_NORMALIZE_SCORES, -1), 0);

    PhoneticLatticeDecoderApp again;
    clsTypedBTS stored = ThroughImage(record);
    ASSERT_EQ(again.LoadFromFile(stored), 1);
    EXPECT_EQ(NodesOf(again), nodes);
    EXPECT_EQ(DetectionsOf(again), DetectionsOf(d));
    // The detection must point at the very node the set holds, not at an equal copy, hence the
    // comparison of addresses.
    const PhoneticLatticeDecoderApp::Node* yes = nullptr;
    for (auto it = again.NodesBegin(); it != again.NodesEnd(); ++it)
        if (std::string(it->stream_id) == "yes") yes = *it;
    EXPECT_EQ(again.Detections().front().node, yes);
    // A detection made after a load goes behind the loaded ones. SIL still has its threshold of
    // -1073741824, so a score of 0 passes.
    again.OutputDetected("SIL", "SIL", 0, 9, 9);
    const clsTypedBTS twice = Saved(again);
    EXPECT_EQ(Block(twice, PL_OUT_STREAMS), DetectionBytes(7, -300, 3, 65535) + DetectionBytes(6, 0, 9, 9));
}

// A detection is kept when the id and pronunciation match a node exactly and the score is at least
// that node's threshold and fits 32 bits. Anything else is dropped with no other sign than the
// missing detection.
TEST(PhoneticLatticeDecoder, OutputDetected) {
    struct Case {
        const char* name;
        const char* id;
        const char* pronunciation;
        long score;
        bool kept;
    };
    // The last score is widened to long before 1 is added, giving 2147483648; this relies on a
    // long of 64 bits. Cut to 32 bits it would turn into -2147483648, so it has to be dropped, not
    // narrowed.
    const Case cases[] = {
        {"at the threshold", "yes", "Y EH S", -300, true},
        {"above it", "yes", "Y EH S", 12, true},
        {"below it", "yes", "Y EH S", -301, false},
        {"the pronunciation as given, not normalised", "yes", "y eh s", 0, false},
        {"an unknown stream", "no", "Y EH S", 0, false},
        {"a stream id prefix", "ye", "Y EH S", 0, false},
        {"null stream id", nullptr, "Y EH S", 0, false},
        {"null pronunciation", "yes", nullptr, 0, false},
        {"the highest 32-bit score", "yes", "Y EH S", INT32_MAX, true},
        {"a score beyond 32 bits", "yes", "Y EH S", static_cast<long>(INT32_MAX) + 1, false},
    };
    PhoneticLatticeGrammar g;
    g.AddPhonemeStream("yes", "y eh s", -300);
    clsTypedBTS record(4096);
    g.Compile(record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneticLatticeDecoderApp d;
        ASSERT_EQ(d.LoadFromFile(record), 1);
        d.OutputDetected(c.id, c.pronunciation, c.score, 1, 2);
        ASSERT_EQ(d.Detections().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(d.Detections().front().score, c.score);
        }
    }
}

// A record of two entries in one group: a/A at -5, a/B at -6.
struct RecordParts {
    // Layout: the id with its 0 byte, then pairs of threshold and pronunciation, then -1 where a
    // threshold would stand, which closes the group. Here 2 + 4 + 2 + 4 + 2 + 4 = 18 bytes, with
    // a/A at index 0 and a/B at index 1.
    std::string map = Z("a") + Le32(-5) + Z("A") + Le32(-6) + Z("B") + Le32(-1);
    bool has_map = true;
    int count = 2;
    bool has_count = true;
    std::string weight = WeightBytes(2.5f);
    bool has_weight = true;
    int flag = 1;
    bool has_flag = true;
    std::string out;
    bool has_out = false;
    // Runs last in Build, so it can put an entry of another type under a key whose normal entry
    // was left out.
    std::function<void(clsTypedBTS&)> after;  // for entries of another type
};

clsTypedBTS Build(const RecordParts& p) {
    clsTypedBTS r(4096);
    if (p.has_map) AddBlock(r, PL_MAP, p.map);
    // The count goes through uint32_t so that a negative one keeps its 32-bit pattern without sign
    // extension: -3 becomes 4294967293, which reads back as -3.
    if (p.has_count) r.AddInt(static_cast<unsigned long>(static_cast<uint32_t>(p.count)), PL_NUM_STREAMS, -1);
    if (p.has_weight) AddBlock(r, PL_ACOUSTIC_WEIGHT, p.weight);
    if (p.has_flag) r.AddInt(static_cast<unsigned long>(p.flag), PL_NORMALIZE_SCORES, -1);
    if (p.has_out) AddBlock(r, PL_OUT_STREAMS, p.out);
    if (p.after) p.after(r);
    return r;
}

// Records that load, though some are unusual, and what is saved from them. Each case edits the
// sound parts, and the save must give back the map byte for byte, the same weight, and detections
// that load onto the same elements.
TEST(PhoneticLatticeDecoder, HandBuiltRecords) {
    struct Case {
        const char* name;
        std::function<void(RecordParts&)> edit;
        std::vector<std::string> nodes;
        std::vector<std::string> detections;
        // The count saved is the count loaded, not the number of entries: a count of 3 over two
        // entries is saved as 3.
        int saved_count;
        int saved_flag;
    };
    const std::vector<std::string> ab = {"a/A/-5", "a/B/-6"};
    const Case cases[] = {
        {"as stored, the flag written as 1", [](RecordParts& p) { p.flag = 7; }, ab, {}, 2, 1},
        {"no flag reads 0", [](RecordParts& p) { p.has_flag = false; }, ab, {}, 2, 0},
        {"an empty group holds no stream", [](RecordParts& p) { p.map = Z("x") + Le32(-1) + p.map; }, ab, {}, 2, 1},
        {"an empty map", [](RecordParts& p) { p.map.clear(), p.count = 0; }, {}, {}, 0, 1},
        {"fewer entries than the count", [](RecordParts& p) { p.count = 3; }, ab, {}, 3, 1},
        {"a longer weight block reads its first four bytes",
         [](RecordParts& p) { p.weight += "junk"; }, ab, {}, 2, 1},
        {"25 bytes of detections load two",
         [](RecordParts& p) {
             // Records are 12 bytes, so 25 bytes hold two and the odd last byte is ignored. The
             // order of the block is kept: index 1 (a/B) comes before index 0 (a/A).
             p.has_out = true;
             p.out = DetectionBytes(1, -6, 7, 8) + DetectionBytes(0, 40, 0, 65535) + "x";
         },
         ab, {"a/B -6 7 8", "a/A 40 0 65535"}, 2, 1},
        {"an empty detection block",
         [](RecordParts& p) {
             // Five bytes are less than one record of 12, so nothing is loaded and the save writes
             // no detection key.
             p.has_out = true;
             p.out = "short";
         },
         ab, {}, 2, 1},
        {"a repeated pair fills two elements; the set keeps the first",
         [](RecordParts& p) {
             // Two elements are filled, index 0 at -5 and index 1 at -9, while the set lists the
             // pair once at -5. A detection record names an element by index, so index 1 is
             // accepted although NodesOf does not show it.
             p.map = Z("a") + Le32(-5) + Z("A") + Le32(-9) + Z("A") + Le32(-1);
             p.has_out = true;
             p.out = DetectionBytes(1, -9, 0, 0);
         },
         {"a/A/-5"}, {"a/A -9 0 0"}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordParts parts;
        c.edit(parts);
        clsTypedBTS record = Build(parts);
        PhoneticLatticeDecoderApp d;
        ASSERT_EQ(d.LoadFromFile(record), 1);
        EXPECT_EQ(NodesOf(d), c.nodes);
        EXPECT_EQ(DetectionsOf(d), c.detections);

        const clsTypedBTS saved = Saved(d);
        EXPECT_EQ(Block(saved, PL_MAP), parts.map);
        EXPECT_EQ(saved.GetInt(PL_NUM_STREAMS, -1), c.saved_count);
        EXPECT_EQ(saved.GetInt(PL_NORMALIZE_SCORES, -1), c.saved_flag);
        EXPECT_EQ(Block(saved, PL_ACOUSTIC_WEIGHT), WeightBytes(2.5f));
        EXPECT_EQ(saved.KeyExists(PL_OUT_STREAMS, -1), !c.detections.empty());

        // What it saved it loads again, detections on the same table elements.
        PhoneticLatticeDecoderApp again;
        clsTypedBTS copy = saved;
        ASSERT_EQ(again.LoadFromFile(copy), 1);
        EXPECT_EQ(NodesOf(again), c.nodes);
        EXPECT_EQ(DetectionsOf(again), c.detections);
        EXPECT_EQ(Block(Saved(again), PL_OUT_STREAMS), Block(saved, PL_OUT_STREAMS));
    }
}

// OutputDetected resolves a repeated pair to its first element. A score of -7 is therefore
// measured against -5 and dropped, and the score of -5 that passes is saved with index 0.
TEST(PhoneticLatticeDecoder, RepeatedPairLookupUsesTheFirst) {
    RecordParts parts;
    parts.map = Z("a") + Le32(-5) + Z("A") + Le32(-9) + Z("A") + Le32(-1);
    clsTypedBTS record = Build(parts);
    PhoneticLatticeDecoderApp d;
    ASSERT_EQ(d.LoadFromFile(record), 1);
    d.OutputDetected("a", "A", -7, 0, 0);  // reaches the second's -9, not the first's -5
    EXPECT_TRUE(d.Detections().empty());
    d.OutputDetected("a", "A", -5, 0, 0);
    EXPECT_EQ(Block(Saved(d), PL_OUT_STREAMS), DetectionBytes(0, -5, 0, 0));
}

TEST(PhoneticLatticeDecoder, SelfContradictingRecordsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(RecordParts&)> edit;
    };
    // With the same 18-byte map a count of 3 is accepted in HandBuiltRecords, but 4 is refused.
    const Case cases[] = {
        {"no PL_MAP", [](RecordParts& p) { p.has_map = false; }},
        {"no PL_NUM_STREAMS", [](RecordParts& p) { p.has_count = false; }},
        {"PL_MAP a string", [](RecordParts& p) {
             p.has_map = false;
             p.after = [](clsTypedBTS& r) { r.AddString("a", PL_MAP, -1); };
         }},
        {"PL_NUM_STREAMS a string", [](RecordParts& p) {
             p.has_count = false;
             p.after = [](clsTypedBTS& r) { r.AddString("2", PL_NUM_STREAMS, -1); };
         }},
        {"a negative count", [](RecordParts& p) { p.count = -3; }},
        {"a count the map cannot hold", [](RecordParts& p) { p.count = 4; }},
        {"the largest count", [](RecordParts& p) { p.count = INT32_MAX; }},
        {"no acoustic weight", [](RecordParts& p) { p.has_weight = false; }},
        {"a short acoustic weight", [](RecordParts& p) { p.weight.resize(3); }},
        {"an acoustic weight of another type", [](RecordParts& p) {
             p.has_weight = false;
             p.after = [](clsTypedBTS& r) { r.AddInt(15, PL_ACOUSTIC_WEIGHT, -1); };
         }},
        {"a stream id without its 0 byte", [](RecordParts& p) { p.map = "abc"; }},
        {"a pronunciation without its 0 byte", [](RecordParts& p) { p.map = Z("a") + Le32(-5) + "AB"; }},
        {"a threshold past the map", [](RecordParts& p) { p.map = Z("a") + "\x01\x02"; }},
        {"a group end past the map", [](RecordParts& p) { p.map = Z("a") + Le32(-5) + Z("A") + "\xff\xff"; }},
        {"no group end", [](RecordParts& p) { p.map = Z("a") + Le32(-5) + Z("A"); }},
        {"more entries than the count inside one group", [](RecordParts& p) { p.count = 1; }},
        {"more entries than the count in a later group",
         [](RecordParts& p) { p.map += Z("b") + Le32(-2) + Z("C") + Le32(-1); }},
        {"entries with a count of 0", [](RecordParts& p) { p.count = 0; }},
        {"a detection index below 0", [](RecordParts& p) {
             // The first record is good and the second is not; the load is refused as a whole and
             // keeps neither.
             p.has_out = true;
             p.out = DetectionBytes(0, 1, 0, 0) + DetectionBytes(-1, 1, 0, 0);
         }},
        {"a detection index past the table", [](RecordParts& p) {
             p.has_out = true;
             p.out = DetectionBytes(2, 1, 0, 0);
         }},
        {"a detection on an element the map did not fill", [](RecordParts& p) {
             // Index 2 lies inside a table of three, but the map fills two elements, so there is
             // no node for the detection to point at.
             p.count = 3;
             p.has_out = true;
             p.out = DetectionBytes(2, 1, 0, 0);
         }},
        {"detections of another type", [](RecordParts& p) {
             p.after = [](clsTypedBTS& r) { r.AddInt(0, PL_OUT_STREAMS, -1); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sound record first, so that the refusal visibly empties the decoder.
        RecordParts sound;
        sound.has_out = true;
        sound.out = DetectionBytes(0, -5, 1, 1);
        clsTypedBTS first = Build(sound);
        PhoneticLatticeDecoderApp d;
        ASSERT_EQ(d.LoadFromFile(first), 1);
        ASSERT_EQ(d.Detections().size(), 1u);

        RecordParts parts;
        // -4.0 and 0 differ from the 2.5 and 1 of the first record, so a refused load that had
        // already stored either one would show in the last two checks.
        parts.weight = WeightBytes(-4.0f);
        parts.flag = 0;
        c.edit(parts);
        clsTypedBTS bad = Build(parts);
        EXPECT_EQ(d.LoadFromFile(bad), 0);
        ExpectEmpty(d);
        // The flag and the weight are those of the last load that succeeded.
        const clsTypedBTS out = Saved(d);
        EXPECT_EQ(Block(out, PL_ACOUSTIC_WEIGHT), WeightBytes(2.5f));
        EXPECT_EQ(out.GetInt(PL_NORMALIZE_SCORES, -1), 1);
    }
}

// Clear drops nodes, map, count and detections but leaves the flag and the weight as loaded.
TEST(PhoneticLatticeDecoder, ClearKeepsFlagAndWeight) {
    RecordParts parts;
    parts.flag = 1;
    parts.has_out = true;
    parts.out = DetectionBytes(1, -6, 0, 0);
    clsTypedBTS record = Build(parts);
    PhoneticLatticeDecoderApp d;
    ASSERT_EQ(d.LoadFromFile(record), 1);
    d.Clear();
    ExpectEmpty(d);

    // Saved over its old record, the old detections go: the record stays loadable.
    EXPECT_EQ(d.SaveToFile(record), 1);
    // The key stays, now with a block of no bytes. Had the old block been left, its index 1 would
    // point outside a table of 0 elements and the next load would be refused.
    EXPECT_EQ(Block(record, PL_OUT_STREAMS), "");
    EXPECT_EQ(Block(record, PL_ACOUSTIC_WEIGHT), WeightBytes(2.5f));
    EXPECT_EQ(record.GetInt(PL_NORMALIZE_SCORES, -1), 1);
    PhoneticLatticeDecoderApp again;
    EXPECT_EQ(again.LoadFromFile(record), 1);
    ExpectEmpty(again);
}

// The iterator walks the set in set order, and its * gives a node pointer rather than a reference,
// so * and -> agree on one address.
TEST(PhoneticLatticeDecoder, ConstNodeIterator) {
    RecordParts parts;
    clsTypedBTS record = Build(parts);
    PhoneticLatticeDecoderApp d;
    ASSERT_EQ(d.LoadFromFile(record), 1);
    PhoneticLatticeDecoderApp::ConstNodeIterator it = d.NodesBegin();
    const PhoneticLatticeDecoderApp::ConstNodeIterator copy(it);
    EXPECT_TRUE(it == copy);
    EXPECT_EQ(*it, it.operator->());
    EXPECT_STREQ((*it)->pronunciation, "A");
    EXPECT_TRUE(&++it == &it);
    EXPECT_TRUE(it != copy);
    EXPECT_STREQ(it->pronunciation, "B");
    it = copy;
    EXPECT_TRUE(it == d.NodesBegin());
    // The assignment moved the iterator back to a/A, so two steps pass a/A and a/B and reach the
    // end.
    ++it;
    ++it;
    EXPECT_TRUE(it == d.NodesEnd());
}

}  // namespace
