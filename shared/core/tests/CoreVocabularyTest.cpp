// The vocabulary of core messages: each number named once and in its range, and the typed access
// refusing a named property of the wrong type.

#include "shared/core/ZOLV.Core.Messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

// These concepts turn a call that does not compile into a plain false, so that a refusal can be
// asserted without breaking the build.
template <class P, class V>
concept VocabSettable = requires(P p, V v) {
    SetCoreProperty(p, v);
};
template <class P, class V>
concept VocabUntypedReadable = requires(P p, V v) {
    CorePropertyGetValue(p, v);
};
template <class P, class V>
concept VocabNotifiable = requires(P p, V v) {
    CorePropertyNotify(p, v);
};

static_assert(VocabSettable<decltype(prop::Volume), float>);
// Integer and double would both convert to float implicitly. Refusing them shows that the value's
// type must match the property's exactly.
static_assert(!VocabSettable<decltype(prop::Volume), Integer>);
static_assert(!VocabSettable<decltype(prop::Volume), double>);
static_assert(VocabSettable<decltype(prop::Mute), Integer>);
static_assert(!VocabSettable<decltype(prop::Mute), float>);
static_assert(!VocabNotifiable<decltype(prop::Position), Integer>);
static_assert(std::is_same_v<decltype(CoreProperty<float>(prop::Volume)), float>);
// With no type argument the read yields Integer; a float property has to be read with its type
// named, as above.
static_assert(std::is_same_v<decltype(CoreProperty(prop::PlayerState)), Integer>);
// A named property does not slip through the untyped calls; a number still does.
static_assert(!VocabUntypedReadable<decltype(prop::Volume), float>);
static_assert(VocabUntypedReadable<Cardinal, float>);

static_assert(zolvcm::IsCommand(cmd::Play) && zolvcm::IsProperty(prop::Volume) &&
              zolvcm::IsEvent(evt::StreamStarted));

std::string ReadVocabulary() {
    // The header is read as text at run time, since the language cannot list a namespace's
    // constants. A file that does not open gives an empty string, which the test stops on.
    std::ifstream in(ZOLV_TEST_SOURCE_DIR "/../../sdk/zolv/apiCoreMessages.h");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CoreVocabulary, EveryNumberIsNamedOnceInItsRange) {
    const std::string text = ReadVocabulary();
    ASSERT_FALSE(text.empty());
    // The lazy match ends at the first "} // namespace", so each block needs that closing comment
    // to be found.
    const std::regex block(R"(namespace (cmd|prop|evt) \{([\s\S]*?)\} // namespace)");
    // Only entries of the form Name{123}; with plain decimal digits are seen.
    const std::regex entry(R"((\w+)\{(\d+)\};)");
    std::map<unsigned long, std::string> seen;
    int blocks = 0;
    for (std::sregex_iterator b(text.begin(), text.end(), block), end; b != end; ++b, ++blocks) {
        const std::string kind = (*b)[1];
        // Must be a named string: the inner iterator keeps pointing into it for the whole loop.
        const std::string body = (*b)[2];
        for (std::sregex_iterator e(body.begin(), body.end(), entry); e != end; ++e) {
            const std::string name = kind + "::" + (*e)[1].str();
            const unsigned long id = std::stoul((*e)[2]);
            // One map serves all three kinds, so a command and an event may not share a number
            // either. On a clash emplace keeps the old entry, and at gives the name that came
            // first.
            const auto [at, fresh] = seen.emplace(id, name);
            EXPECT_TRUE(fresh) << name << " and " << at->second << " share " << id;
            const bool inRange = kind == "cmd"    ? zolvcm::IsCommand(Cardinal(id))
                                 : kind == "prop" ? zolvcm::IsProperty(Cardinal(id))
                                                  : zolvcm::IsEvent(Cardinal(id));
            EXPECT_TRUE(inRange) << name << " = " << id;
        }
    }
    // Without these two counts the test would pass with nothing checked if the header's layout no
    // longer matched the patterns.
    EXPECT_EQ(blocks, 3);
    EXPECT_GT(seen.size(), 90u);
}
