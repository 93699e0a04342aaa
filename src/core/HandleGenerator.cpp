/*
 * Picks adjective-animal handles from two fixed 32-word lists and retries until the result is
 * absent from the caller's set. Each draw takes two values from the random source, adjective
 * first, and uses the top 5 bits of each as the index, which gives 1024 pairs. After
 * drawsBeforeSuffix collisions, every later draw also carries a counter suffix.
 */
#include "HandleGenerator.h"

#include <QRandomGenerator>

namespace {

QString draw(const HandleGenerator::RandomSource& random)
{
    // Shifting a 64-bit value right by 59 keeps its top 5 bits, 0 to 31, one index per entry of
    // each list; a value whose top bits are 00001 picks the second word.
    const auto word = [&random](const QStringList& words) { return words.at(static_cast<int>(random() >> 59)); };
    // The adjective is drawn in its own statement so it always takes the first random value; the
    // operands of + below have no fixed evaluation order.
    const QString adjective = word(HandleGenerator::adjectives());
    return adjective + u'-' + word(HandleGenerator::animals());
}

} // namespace

const QStringList& HandleGenerator::adjectives()
{
    static const QStringList words { QStringLiteral("amber"), QStringLiteral("azure"), QStringLiteral("brisk"),
        QStringLiteral("calm"), QStringLiteral("clever"), QStringLiteral("cobalt"), QStringLiteral("coral"),
        QStringLiteral("crimson"), QStringLiteral("dapper"), QStringLiteral("eager"), QStringLiteral("frost"),
        QStringLiteral("gentle"), QStringLiteral("golden"), QStringLiteral("ivory"), QStringLiteral("jade"),
        QStringLiteral("keen"), QStringLiteral("lunar"), QStringLiteral("mellow"), QStringLiteral("nimble"),
        QStringLiteral("olive"), QStringLiteral("plucky"), QStringLiteral("quiet"), QStringLiteral("rapid"),
        QStringLiteral("rusty"), QStringLiteral("scarlet"), QStringLiteral("sleek"), QStringLiteral("swift"),
        QStringLiteral("teal"), QStringLiteral("umber"), QStringLiteral("vivid"), QStringLiteral("witty"),
        QStringLiteral("zesty") };
    return words;
}

const QStringList& HandleGenerator::animals()
{
    static const QStringList words { QStringLiteral("otter"), QStringLiteral("fox"), QStringLiteral("lynx"),
        QStringLiteral("heron"), QStringLiteral("raven"), QStringLiteral("wren"), QStringLiteral("ibex"),
        QStringLiteral("marten"), QStringLiteral("badger"), QStringLiteral("falcon"), QStringLiteral("gecko"),
        QStringLiteral("hare"), QStringLiteral("jackal"), QStringLiteral("koala"), QStringLiteral("lemur"),
        QStringLiteral("mole"), QStringLiteral("newt"), QStringLiteral("owl"), QStringLiteral("panda"),
        QStringLiteral("quail"), QStringLiteral("robin"), QStringLiteral("seal"), QStringLiteral("tapir"),
        QStringLiteral("urchin"), QStringLiteral("viper"), QStringLiteral("walrus"), QStringLiteral("yak"),
        QStringLiteral("zebra"), QStringLiteral("bison"), QStringLiteral("crane"), QStringLiteral("dingo"),
        QStringLiteral("egret") };
    return words;
}

QString HandleGenerator::generateHandle(const QSet<QString>& existing, const RandomSource& random)
{
    // An empty function falls back to the system generator; a scripted source fixes the sequence
    // of pairs.
    const RandomSource source = random ? random : RandomSource([] { return QRandomGenerator::system()->generate64(); });
    for (int attempt = 0; attempt < drawsBeforeSuffix; ++attempt) {
        const QString candidate = draw(source);
        if (!existing.contains(candidate))
            return candidate;
    }
    // The suffix counts rounds, not collisions of one pair: each round draws a new pair, so
    // candidates run like "calm-owl-2", then "jade-fox-3". The loop ends only when a candidate is
    // free.
    for (std::uint64_t suffix = 2;; ++suffix) {
        const QString candidate = draw(source) + u'-' + QString::number(suffix);
        if (!existing.contains(candidate))
            return candidate;
    }
}
