// libFuzzer target of the pure text functions. The last bytes of an input give the number of
// checks, their states and a period; the rest is the text, taken as a command line, as a result
// expression and as a settings file. Each function is held to its own invariants; a broken one
// aborts with its name.
#include "commandline.h"
#include "expression.h"
#include "settingsfile.h"

#include <QBuffer>
#include <QTextCodec>
#include <QVector>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace
{

void require(bool holds, const char *invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", invariant);
    std::abort();
}

QString withoutSpace(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if (!c.isSpace())
            kept += c;
    }
    return kept;
}

QString joined(const QVector<Stage> &stages)
{
    QStringList pieces;
    for (const Stage &stage : stages)
        pieces << (QStringList{stage.program} + stage.arguments).join(QLatin1Char(' '));
    return pieces.join(QLatin1Char('|'));
}

void checkCut(const QString &line)
{
    const QVector<Stage> stages = cutCommandLine(line);
    QString words;
    for (const Stage &stage : stages) {
        require(!stage.program.isEmpty(), "cut: a program is never empty");
        require(stage.program == stage.program.trimmed(), "cut: a program is trimmed");
        for (const QString &word : QStringList{stage.program} + stage.arguments) {
            require(!word.isEmpty(), "cut: no empty word");
            require(!word.contains(QLatin1Char(' ')) && !word.contains(QLatin1Char('|')),
                    "cut: no word holds a blank or a bar");
            words += word;
        }
    }
    if (stages.isEmpty())
        return;
    require(stages.size() == line.split(QLatin1Char('|'), Qt::SkipEmptyParts).size(),
            "cut: one stage per piece between bars");
    QString rest = line;
    rest.remove(QLatin1Char(' ')).remove(QLatin1Char('|'));
    require(withoutSpace(words) == withoutSpace(rest), "cut: every other character kept in order");
    const QVector<Stage> again = cutCommandLine(joined(stages));
    require(joined(again) == joined(stages), "cut: cutting what it gave gives the same");
}

// Only the rules' own characters are ever taken away.
bool sameOutsideRules(const QString &before, const QString &after)
{
    const QString ruleChars = QStringLiteral("01&|()");
    auto outside = [&ruleChars](const QString &text) {
        QString kept;
        for (const QChar c : text) {
            if (!ruleChars.contains(c))
                kept += c;
        }
        return kept;
    };
    return outside(before) == outside(after);
}

void checkReduce(const QString &text)
{
    QString reduced = text;
    const bool verdict = reduceExpression(&reduced);
    require(reduced.size() <= text.size(), "reduce: never lengthens");
    require(verdict == (reduced.size() < 2), "reduce: a verdict exactly below two characters");
    require(sameOutsideRules(text, reduced), "reduce: only rule characters go");
    QString again = reduced;
    require(reduceExpression(&again) == verdict && again == reduced,
            "reduce: ends at a fixed point");
}

void checkExpression(const QString &text, const QVector<int> &states)
{
    QString working;
    const bool invalid = expressionInvalid(text, states, &working);
    if (!invalid) {
        require(!working.contains(QLatin1Char('x')), "check: a valid text leaves no x");
        require(!working.contains(QLatin1Char(' ')), "check: a valid text leaves no blank");
    }
    QString other;
    require(expressionInvalid(text, QVector<int>(states.size(), 1), &other) == invalid,
            "check: validity depends on the text and the count alone");
    checkReduce(text);
    checkReduce(working);
}

void checkDefault(const QVector<int> &states)
{
    const int rows = states.size();
    QString working;
    require(expressionInvalid(defaultExpression(rows), states, &working) == (rows == 0),
            "default: valid exactly when there are rows");
    if (rows == 0 || states.contains(-1))
        return;
    require(reduceExpression(&working), "default: reduces to a verdict");
    require(working == QLatin1String(states.contains(0) ? "0" : "1"), "default: the and of all");
}

Settings read(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSettings(&buffer);
}

// Not canEncode: it passes a text that ends in half a surrogate pair.
bool encodable(const QString &text)
{
    const QTextCodec *codec = QTextCodec::codecForLocale();
    return codec->toUnicode(codec->fromUnicode(text)) == text;
}

bool printable(const QString &line)
{
    for (const uint c : line.toUcs4()) {
        if (!QChar::isPrint(c))
            return false;
    }
    return encodable(line);
}

bool blankEdged(const QString &line)
{
    return line.isEmpty() || line.front().isSpace() || line.back().isSpace();
}

// Whatever the file holds, what is read is saved and read back unchanged, as long as the local
// encoding can hold it (a Unicode file's broken surrogates cannot survive a save).
void checkReadBack(const QByteArray &bytes)
{
    const Settings first = read(bytes);
    require(first.expression == first.expression.trimmed(), "read: the expression is trimmed");
    for (const QString &command : first.commands)
        require(!command.isEmpty() && command == command.trimmed(), "read: commands are trimmed");
    if (!encodable(first.expression) || !encodable(first.commands.join(QLatin1Char('\n'))))
        return;
    const Settings second = read(settingsText(first.period, first.expression, first.commands));
    require(second.period == first.period && second.expression == first.expression &&
                second.commands == first.commands,
            "read: a save of what was read reads back the same");
}

// Lines as the window holds them: the first printable one as the expression, the printable ones
// without white space at their edges as the commands.
void checkSave(const QByteArray &bytes, int period)
{
    QString expression;
    bool haveExpression = false;
    QStringList commands;
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (!printable(line))
            continue;
        if (!haveExpression) {
            expression = line;
            haveExpression = true;
        } else if (!blankEdged(line)) {
            commands << line;
        }
    }
    const Settings back = read(settingsText(period, expression, commands));
    // An empty expression is a blank line: a first command that looks like an expression is
    // read back as the expression, the one thing a file cannot tell apart.
    if (expression.trimmed().isEmpty() && !commands.isEmpty() &&
        looksLikeExpression(commands.first()))
        expression = commands.takeFirst();
    require(back.period == period, "save: the period reads back");
    require(back.expression == expression.trimmed(), "save: the expression reads back trimmed");
    require(back.commands == commands, "save: the commands read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const int rows = provider.ConsumeIntegralInRange<int>(0, 24);
    const auto succeeded = provider.ConsumeIntegral<uint8_t>();
    const auto pending = provider.ConsumeIntegral<uint8_t>();
    const auto period = provider.ConsumeIntegral<int32_t>();
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), int(rest.size()));

    QVector<int> states;
    for (int i = 0; i < rows; ++i)
        states << ((pending >> (i % 8)) & 1 ? -1 : (succeeded >> (i % 8)) & 1);

    const QString text = QString::fromUtf8(bytes);
    checkCut(text);
    checkExpression(text, states);
    checkDefault(states);
    checkReadBack(bytes);
    checkSave(bytes, period);
    return 0;
}
