// The legacy sound table: what the chunk readers take from a package, what
// they refuse, and sounds added, replaced and deleted at run time.
#include <gtest/gtest.h>

#include <cstring>

#include "LegacyFixture.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

using audiotest::LegacyFixture;

namespace {

std::string Name(int index) {
    char* n = Sound_GetName(index);
    std::string s = n ? n : "(null)";
    MemoryManager::Free(n);
    return s;
}

}  // namespace

TEST_F(LegacyFixture, TheReaderTakesEveryFieldOfAnEntry) {
    packwriter::Sound a = Tone("a.wav", 0.1, 0, 0.25f);
    a.name = "snd_a";
    a.pan = -0.5f;
    a.effects = 6;
    a.preload = false;
    packwriter::Sound music = Music("song.mid");
    StartLegacy({a, music});
    ASSERT_EQ(Sound_Count(), 2);
    CSound* s = Sound_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 0);
    EXPECT_STREQ(s->extension, ".wav");
    EXPECT_STREQ(s->fileName, "a.wav");
    EXPECT_EQ(s->effects, 6);
    EXPECT_DOUBLE_EQ(s->volume, 0.25);
    EXPECT_DOUBLE_EQ(s->pan, -0.5);
    EXPECT_FALSE(s->preload);
    EXPECT_EQ(s->slot, -1);  // not preloaded
    ASSERT_NE(s->audioEntry, nullptr);
    EXPECT_EQ(std::memcmp(s->audioEntry, "RIFF", 4), 0);
    EXPECT_EQ(Sound_Get(1)->audioEntrySize, 4u);
    EXPECT_EQ(Sound_Find("snd_a"), 0);
    EXPECT_EQ(Sound_Find("SND_A"), -1);  // names are case-sensitive
    EXPECT_EQ(Sound_Find("song"), 1);
    EXPECT_EQ(Name(0), "snd_a");
    EXPECT_EQ(Name(2), "<undefined>");
    EXPECT_EQ(Name(-1), "<undefined>");
}

// Every offset and size in the two chunks is checked against the package.
TEST(LegacyChunks, BrokenChunksAreRefusedWithoutReadingOutside) {
    packwriter::SoundChunkPlace place;
    packwriter::Sound s;
    s.name = "s";
    s.file = "s.wav";
    s.audio = packwriter::MakeToneWav(440, 0.01);
    const std::string good = packwriter::WriteSoundPackage({s}, &place);
    auto put = [](std::string* p, uint32_t at, uint32_t v) { std::memcpy(&(*p)[at], &v, 4); };
    uint32_t entry = 0, audioEntry = 0;
    std::memcpy(&entry, good.data() + place.sondOffset + 4, 4);
    std::memcpy(&audioEntry, good.data() + place.audoOffset + 4, 4);
    struct Row {
        const char* what;
        uint32_t at, value;
        bool sondOk, audoOk;
    } rows[] = {
        {"sound count past the chunk", place.sondOffset, 1000, false, true},
        {"entry past the package", place.sondOffset + 4, uint32_t(good.size() - 8), false, true},
        {"name past the package", entry + 0, 0x7FFFFFF0, false, true},
        {"extension past the package", entry + 8, uint32_t(good.size()), false, true},
        {"file name past the package", entry + 12, 0xFFFFFFFF, false, true},
        {"audio count past the chunk", place.audoOffset, 1000, true, false},
        {"audio entry past the package", place.audoOffset + 4, uint32_t(good.size() - 2), true, false},
        {"audio size past the package", audioEntry, 0xFFFFFFF0, true, false},
        {"audio index past the table", entry + 32, 5, true, true},
        {"negative audio index", entry + 32, 0xFFFFFFFE, true, true},
    };
    for (const Row& r : rows) {
        std::string pkg = good;
        put(&pkg, r.at, r.value);
        auto* p = reinterpret_cast<const uint8_t*>(pkg.data());
        uint32_t n = uint32_t(pkg.size());
        EXPECT_EQ(Sound_InitChunk(p + place.sondOffset, place.sondSize, p, n), r.sondOk) << r.what;
        EXPECT_EQ(Wave_InitChunk(p + place.audoOffset, place.audoSize, p, n), r.audoOk) << r.what;
        if (!r.sondOk) {
            EXPECT_EQ(Sound_Count(), 0) << r.what;
        }
        if (CSound* a = Sound_Get(0); a && r.sondOk && r.audoOk) {
            EXPECT_EQ(a->audioEntry, nullptr) << r.what;
        }
        Sound_DeleteAll();
    }
    // A string without its terminator at the very end of the package.
    std::string cut = good;
    cut.back() = 'x';
    put(&cut, entry + 12, uint32_t(cut.size() - 1));
    auto* p = reinterpret_cast<const uint8_t*>(cut.data());
    EXPECT_FALSE(Sound_InitChunk(p + place.sondOffset, place.sondSize, p, uint32_t(cut.size())));
    Sound_DeleteAll();
}

TEST_F(LegacyFixture, AddedSoundsAreNamedByTheirPathAndReadThroughTheGameFolder) {
    StartLegacy({Tone("a.wav")});
    testsupport::WriteFile(m_dir.file("extra.wav"), packwriter::MakeToneWav(440, 0.1));
    int added = Sound_Add("extra.wav", 0, true);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(Name(added), "extra.wav");
    CSound* s = Sound_Get(added);
    EXPECT_STREQ(s->extension, ".wav");
    EXPECT_GE(s->slot, 0);  // preloaded at once
    EXPECT_TRUE(SoundSlot_HasSound(s->slot));
    // A missing file gives -1 and leaves an empty entry behind.
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    EXPECT_EQ(Sound_Count(), 3);
    EXPECT_EQ(Sound_Get(2)->kind, -1);
    // Replacing keeps the name; deleting empties the index.
    EXPECT_TRUE(Sound_Replace(0, "extra.wav", 2, false));
    EXPECT_EQ(Name(0), "a");
    EXPECT_EQ(Sound_Get(0)->kind, 2);
    EXPECT_FALSE(Sound_Replace(9, "extra.wav", 0, false));
    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_FALSE(Sound_Exists(0));
    EXPECT_FALSE(Sound_Delete(0));
    EXPECT_EQ(Sound_Find("a"), -1);
}

// Sounds added from one file share its name: a look-up takes the lowest
// index still there, through adds and deletes after the first look-up.
TEST_F(LegacyFixture, FindTakesTheLowestSoundOfTheName) {
    StartLegacy({Tone("a.wav")});
    testsupport::WriteFile(m_dir.file("extra.wav"), packwriter::MakeToneWav(440, 0.1));
    EXPECT_EQ(Sound_Find("a"), 0);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(Sound_Add("extra.wav", 0, false), i);
    EXPECT_EQ(Sound_Find("extra.wav"), 1);
    EXPECT_TRUE(Sound_Delete(1));
    EXPECT_EQ(Sound_Find("extra.wav"), 2);
    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_EQ(Sound_Find("a"), -1);
    // A failed add keeps its entry, found by its name.
    EXPECT_EQ(Sound_Add("a", 0, true), -1);
    EXPECT_EQ(Sound_Find("a"), 4);
    EXPECT_EQ(Sound_Find("A"), -1);
}

// A replace from a file that is not there answers false and leaves the old
// sound whole: it still plays, under its name and kind.
TEST_F(LegacyFixture, AReplaceThatCannotLoadKeepsTheOldSound) {
    StartLegacy({Tone("a.wav", 0.1)});
    EXPECT_FALSE(Sound_Replace(0, "missing.wav", 2, true));
    ASSERT_TRUE(Sound_Exists(0));
    CSound* s = Sound_Get(0);
    EXPECT_EQ(s->kind, 0);
    EXPECT_STREQ(s->fileName, "a.wav");
    EXPECT_EQ(Name(0), "a");
    ASSERT_GE(s->GetSlot(), 0);
    EXPECT_TRUE(SoundSlot_HasSound(s->slot)) << "the old sound still plays";
}

// A file that is there but holds nothing the player can play is no sound:
// a replace answers false and keeps the old sound playing, with or without
// preload, and an add answers -1 (its entry left empty, as for a missing
// file). The music player's names count by the MP3 file it opens: a MIDI
// name's .mp3 of the same base.
TEST_F(LegacyFixture, AFileThatHoldsNoSoundReplacesNothing) {
    StartLegacy({Tone("a.wav", 0.5)});
    const std::string wav = packwriter::MakeToneWav(440, 0.2);
    testsupport::WriteFile(m_dir.file("text.wav"), "just some text");
    testsupport::WriteFile(m_dir.file("empty.wav"), "");
    testsupport::WriteFile(m_dir.file("cut.wav"), wav.substr(0, 30));
    testsupport::WriteFile(m_dir.file("text.mp3"), "ID3 nothing here");
    testsupport::WriteFile(m_dir.file("lone.mid"), "MThd");  // no lone.mp3 beside it
    testsupport::WriteFile(m_dir.file("junk.mid"), "MThd");
    testsupport::WriteFile(m_dir.file("junk.mp3"), std::string(5000, 'x'));
    testsupport::WriteFile(m_dir.file("good.wav"), wav);
    WriteMusic("song.mp3", 440, 0.3);
    testsupport::WriteFile(m_dir.file("song.mid"), "MThd");
    // Music cut inside its first frame: a frame header, and less than the
    // frame it announces.
    const std::string song = testsupport::ReadFile(m_dir.file("song.mp3"));
    testsupport::WriteFile(m_dir.file("cut.mp3"), song.substr(0, 400));
    testsupport::WriteFile(m_dir.file("cutsong.mp3"), song.substr(0, 400));
    testsupport::WriteFile(m_dir.file("cutsong.mid"), "MThd");
    for (const char* bad : {"text.wav", "empty.wav", "cut.wav", "text.mp3", "lone.mid", "junk.mid", "cut.mp3",
                            "cutsong.mid"})
        for (bool preload : {true, false}) {
            SCOPED_TRACE(std::string(bad) + (preload ? " preloaded" : ""));
            EXPECT_FALSE(Sound_Replace(0, bad, 0, preload));
            CSound* s = Sound_Get(0);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->fileName, "a.wav");
            EXPECT_EQ(s->kind, 0);
            EXPECT_EQ(Name(0), "a");
            ASSERT_GE(s->GetSlot(), 0);
            SoundSlot_Play(s->fileName, s->slot, false);
            EXPECT_TRUE(SoundSlot_IsPlaying(s->fileName, s->slot)) << "the old sound still plays";
            SoundSlot_Stop(s->fileName, s->slot);
            const int count = Sound_Count();
            EXPECT_EQ(Sound_Add(bad, 0, preload), -1);
            ASSERT_EQ(Sound_Count(), count + 1);
            EXPECT_EQ(Sound_Get(count)->kind, -1);
            EXPECT_EQ(Sound_Get(count)->stream, nullptr);
        }
    // Files the player can play still replace and add: music behind noise
    // with false frame starts, music whose first frame is the encoder's
    // header, and music cut after its first frames.
    ASSERT_TRUE(packwriter::WriteJunkPrefixedMp3(m_dir.file("noise.mp3"), song, 100000, packwriter::Junk::Noise));
    const std::string vbr = packwriter::MakeMp3(packwriter::TonePcm(440, 0.3), 44100, {true, true});
    ASSERT_FALSE(vbr.empty());
    testsupport::WriteFile(m_dir.file("vbr.mp3"), vbr);
    testsupport::WriteFile(m_dir.file("short.mp3"), song.substr(0, 1500));
    for (const char* good : {"good.wav", "song.mp3", "song.mid", "noise.mp3", "vbr.mp3", "short.mp3"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(Sound_Replace(0, good, 0, true));
        EXPECT_STREQ(Sound_Get(0)->fileName, good);
        EXPECT_GE(Sound_Add(good, 0, false), 0);
    }
    EXPECT_TRUE(Sound_Replace(0, "good.wav", 0, true));
    EXPECT_TRUE(SoundSlot_HasSound(Sound_Get(0)->slot));
}

TEST_F(LegacyFixture, AKindOneWavPlaysOnlyWhenAddedFromAFile) {
    StartLegacy({Tone("bg.wav", 0.5, 1)});
    CSound* fromPackage = Sound_Get(0);
    ASSERT_GE(fromPackage->GetSlot(), 0);
    EXPECT_FALSE(SoundSlot_HasSound(fromPackage->slot));
    testsupport::WriteFile(m_dir.file("bg.wav"), packwriter::MakeToneWav(440, 0.5));
    int added = Sound_Add("bg.wav", 1, true);
    ASSERT_GE(added, 0);
    EXPECT_TRUE(SoundSlot_HasSound(Sound_Get(added)->slot));
}

// Each discard gives the slot's sources back, so a game that discards and
// restores a sound every step keeps its sound.
TEST_F(LegacyFixture, DiscardAndRestoreDoNotUseUpTheDevice) {
    StartLegacy({Tone("a.wav", 1.0)});
    CSound* s = Sound_Get(0);
    for (int i = 0; i < 200; i++) {
        s->Discard();
        EXPECT_EQ(s->slot, -1);
        ASSERT_GE(s->Restore(), 0);
    }
    EXPECT_EQ(SoundSlot_Count(), 1);
    SoundSlot_Play(s->fileName, s->slot, false);
    EXPECT_EQ(SoundSlot_PlayingSources(s->slot), 1);
}

TEST_F(LegacyFixture, StreamsOfVersion600And800AreReadAndOthersRefused) {
    StartLegacy({});
    CStream v800(0);
    v800.WriteInteger(800);
    v800.WriteInteger(2);
    v800.WriteString(".wav");
    v800.WriteString("x.wav");
    v800.WriteBoolean(true);
    v800.WriteInteger(4);
    v800.WriteBuffer("RIFF", 4);
    v800.WriteInteger(3);
    v800.WriteReal(0.5);
    v800.WriteReal(0.25);
    v800.WriteBoolean(false);
    v800.SetPosition(0);
    CSound s;
    ASSERT_TRUE(s.LoadFromStream(&v800));
    EXPECT_EQ(s.kind, 2);
    EXPECT_STREQ(s.fileName, "x.wav");
    ASSERT_NE(s.stream, nullptr);
    EXPECT_EQ(s.stream->GetSize(), 4);
    EXPECT_EQ(s.effects, 3);
    EXPECT_DOUBLE_EQ(s.volume, 0.5);
    EXPECT_FALSE(s.preload);
    CStream other(0);
    other.WriteInteger(700);
    other.SetPosition(0);
    EXPECT_FALSE(s.LoadFromStream(&other));
}
