// Expression evaluator: tokens, binding strengths, value kinds, functions and errors.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>

#include "util/expr.h"

namespace torvane {
namespace {

// Checks an expression evaluator mostly from the outside: rows of source text and expected result
// text go through EvalExpression, and faulty input has to surface as ExprError. Where result text
// hides too much, tests drive TExprParser directly, setting an expression, building it and then
// reading the value kind or the node tree. Rows are independent of each other, so a variable
// assigned in one expression is not expected in the next. One last test covers the name table that
// maps words to operators and functions.
struct Case {
    const char* expr;
    const char* expected;
};

// Catching ExprError inside the loop turns an unexpected throw into one recorded failure, so the
// remaining rows still run. Any other exception type leaves the helper and ends the calling test.
void ExpectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        try {
            EXPECT_EQ(EvalExpression(c.expr), c.expected);
        } catch (const ExprError& e) {
            ADD_FAILURE() << "ExprError: " << e.what();
        }
    }
}

// Unary plus yields the absolute value, not the unchanged operand: "+-5" gives 5. The name b is
// never assigned, so it evaluates to the empty value, whose text is "".
TEST(EvalExpression, DescribedExamples) {
    ExpectAll({
        {"((3)-1)*20", "40"},
        {"(3-1)*20", "40"},
        {"7\\2", "3"},
        {"7/2", "3.5"},
        {"7%2", "1"},
        {"int(45/20)+1", "3"},
        {"45/20+1", "3.25"},
        {"-5", "-5"},
        {"+-5", "5"},
        {"+5", "5"},
        {"3>2", "1"},
        {"3 大于 5", "0"},
        {"2=2 And 1<0", "0"},
        {"x := 4", "4"},
        {"if(0, 1, 2)", "2"},
        {"1 ? 10 : 20", "10"},
        {"'a' || 5", "a5"},
        {"b", ""},
    });
}

// Most rows are chosen so that another grouping would print a different number. "100\10\3" is
// (100\10)\3 = 10\3 = 3, while grouping from the right would give 100\3 = 33. "!0+1" is (!0)+1 =
// 2, while !(0+1) would be 0. In "-+-5" the inner plus makes 5 out of -5 and the outer minus
// negates it again.
TEST(EvalExpression, PrecedenceAndAssociativity) {
    ExpectAll({
        {"2-3-4", "-5"},
        {"2-(3-4)", "3"},
        {"7-2+1", "6"},
        {"1+2-3+4-5", "-1"},
        {"2*3+4", "10"},
        {"2+3*4", "14"},
        {"100/10/5", "2"},
        {"100\\10\\3", "3"},
        {"17%10%4", "3"},
        {"1+7%4", "4"},  // "%" and "\" bind tighter than "+" and "-", on either side
        {"7%4+1", "4"},
        {"10-7%4", "7"},
        {"1+7\\2", "4"},
        {"10-7\\2-1", "6"},
        {"-7\\2", "-3"},  // integer division truncates towards zero, also below zero
        {"7\\-2", "-3"},
        {"-7\\-2", "3"},
        {"1-7\\2", "-2"},
        {"-7%2", "-1"},  // the remainder takes the sign of the dividend
        {"2*12/4", "6"},
        {"-2*3", "-6"},
        {"-2+3", "1"},
        {"2--3", "5"},
        {"2*-3", "-6"},
        {"--5", "5"},
        {"-+-5", "-5"},
        {"+(2-7)*2", "10"},
        {"!0+1", "2"},
        {"!!7", "1"},
        {"1+2>2", "1"},  // sums bind tighter than comparisons
        {"1<2=1", "1"},  // comparisons from the left: (1<2)=1
        {"3>2>1", "0"},  // (3>2)>1
        {"1=1 And 2=3 Or 1", "1"},
        {"0 Or 1 And 0", "0"},   // And and Or share one strength, from the left
        {"1 ? 2 : 3 + 4", "2"},  // ":" binds tighter than "?", "+" tighter than ":"
        {"0 ? 2 : 3 + 4", "7"},
        {"x := 1 + 2", "3"},
        {"'a' || 1 * 2", "a2"},
        {"1 + 2 || 3", "33"},
    });
}

// Integer results widen instead of wrapping: 2147483647+1 leaves 32 bits and continues in 64.
// Doubles print with up to 15 significant digits, which is why 0.1+0.2 shows as 0.3, and negative
// zero prints without its sign. An integer literal too long for 64 bits becomes empty; it neither
// throws nor turns into floating point.
TEST(EvalExpression, NumberForms) {
    ExpectAll({
        {"3000000000+1", "3000000001"},
        {"2147483647+1", "2147483648"},
        {"-2147483648-1", "-2147483649"},
        {"65536*65536", "4294967296"},
        {"9223372036854775807+1", "9.22337203685478e+18"},  // leaves 64 bits: floating point
        {"1e3", "1000"},
        {"1E3", "1000"},
        {"2.5e-3", "0.0025"},
        {"1e+2", "100"},
        {".5", "0.5"},
        {"5.", "5"},
        {"3.0", "3"},
        {"3.25", "3.25"},
        {"0.1+0.2", "0.3"},
        {"$1F", "31"},
        {"$ff+1", "256"},
        {"007", "7"},
        {"0000000012", "12"},
        {"pi", "3.14159265358979"},
        {"-0.0", "0"},
        // numbers that cannot be read give the empty value
        {"1.2.3", ""},
        {"1#2", ""},
        {"$", ""},
        {".", ""},
        {"1e999", ""},
        {"99999999999999999999", ""},
    });
}

TEST(EvalExpression, ValueKinds) {
    struct KindCase {
        const char* expr;
        std::size_t index;  // 0 empty, 1 int32, 2 int64, 3 double, 4 text
    };
    // Result text cannot tell an integer 1 from a double 1, so these rows pin the kind itself. A
    // literal's width follows its digit count: nine digits stay int32, while the ten digits of
    // 1234567890 give int64 although the value would fit in 32 bits. "/" and int() yield a double
    // even for whole results, whereas "\" keeps integers.
    const KindCase cases[] = {
        {"5", 1},
        {"123456789", 1},
        {"1234567890", 2},
        {"3000000000+1", 2},
        {"2147483647+1", 2},
        {"1e3", 3},
        {".5", 3},
        {"7/7", 3},
        {"int(7)", 3},
        {"7\\2", 1},
        {"'a'", 4},
        {"str(5)", 4},
        {"b", 0},
        {"", 0},
        {"3>2", 1},
        {"1.2.3", 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.expr);
        TExprParser p;
        p.SetExpression(c.expr);
        p.Build();
        // The index is the position of the alternative inside the value variant, so reordering
        // those alternatives breaks this table even if evaluation is unchanged.
        EXPECT_EQ(p.Evaluate().index(), c.index);
    }
}

// Word operators match in any letter case and behave like their symbols; Plus also takes the
// absolute value. And is logical, not bitwise: "1 and 2" gives 1, where a bitwise and would give
// 0. IsNull is true only for the empty value, so both 0 and the empty text '' give 0.
TEST(EvalExpression, WordOperators) {
    ExpectAll({
        {"2 Mul 3", "6"},        {"7 FDiv 2", "3.5"}, {"7 div 2", "3"},        {"7 MOD 2", "1"},
        {"2 Add 3", "5"},        {"5 Sub 2", "3"},    {"'a' StrCat 1", "a1"},  {"Minus 5", "-5"},
        {"Plus -5", "5"},        {"Not 0", "1"},      {"not 3", "0"},          {"IsNull b", "1"},
        {"IsNull 0", "0"},       {"isnull ''", "0"},  {"1 and 2", "1"},        {"1 AND 0", "0"},
        {"0 or 0", "0"},         {"0 Or 2", "1"},     {"x Assign 3", "3"},     {"1 IfThen 5 : 6", "5"},
        {"0 ifthen 5 : 6", "6"}, {"5 小于 6", "1"},   {"5 等于 5", "1"},       {"5 大于等于 5", "1"},
        {"4 小于等于 3", "0"},   {"4 不等于 3", "1"}, {"4 大于 3 And 1", "1"},
    });
}

// "'9'<10" separates the two ways of comparing: as numbers 9 is below 10, but as texts "9" sorts
// after "10". The empty value equals both '' and 0 here, so only IsNull tells it apart from them.
TEST(EvalExpression, Comparisons) {
    ExpectAll({
        {"2==2", "1"},
        {"2<>2", "0"},
        {"2!=3", "1"},
        {"3>=4", "0"},
        {"3<=3", "1"},
        {"1.5>1", "1"},
        {"3000000000>2", "1"},
        {"'abc'<'abd'", "1"},
        {"'10'=10", "1"},  // a text that reads as a number compares as a number
        {"'9'<10", "1"},
        {"'b'>5", "1"},  // otherwise both compare as texts
        {"b=''", "1"},   // the empty value equals the empty text
        {"b=0", "1"},    // and zero
    });
}

// A quote is doubled to stand for itself, and #n inserts the character with that code, joining
// neighbouring quoted pieces without an operator. "||" joins even numbers, so 1 || 2 || 3 is 123,
// while "+" adds when a text reads as a number, as in '3'+2 = 5. An empty operand of "+" leaves
// the other side unchanged, be it text or number.
TEST(EvalExpression, Texts) {
    ExpectAll({
        {"'it''s'", "it's"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"'a'#13#10'b'", "a\r\nb"},
        {"#$41'b'", "Ab"},
        {"#20013#25991", "中文"},
        {"'中文'+'x'", "中文x"},
        {"'a'+'b'", "ab"},
        {"'3'+2", "5"},
        {"'2'*'3'", "6"},
        {"' 4 '-1", "3"},
        {"1 || 2 || 3", "123"},
        {"'x' || 1.5", "x1.5"},
        {"'' || b || 'c'", "c"},
        {"b+'t'", "t"},
        {"b+1", "1"},
    });
}

// The comma evaluates from left to right and returns its last part, so an assignment is visible to
// what follows it. Unknown names and calls to unknown functions give the empty value instead of an
// error.
TEST(EvalExpression, VariablesAndIdentifiers) {
    ExpectAll({
        {"x := 4, x * 2", "8"},
        {"X := 2, x + 1", "3"},
        {"中文 := 5, 中文 + 1", "6"},
        {"a.b@c := 1, a.b@c + 1", "2"},
        {"_n := 'v', _n", "v"},
        {"pi := 3, pi", "3"},  // a variable hides the function of the same name
        {"unknown", ""},
        {"foo(1, 2)", ""},
        {"IsNull foo(1)", "1"},
    });
}

// The pairs of case are tried in order and the first true condition wins, so 1/0 in a later pair
// is never evaluated. A plain argument is the default wherever it stands: "case(0:1, 9, 1:2)"
// still reaches 1:2 and returns 2, and "switch(5, 0:1)" falls back to the leading 5. int cuts
// towards zero, so -3.7 gives -3 and not -4, and the second argument of str replaces an empty
// first one.
TEST(EvalExpression, Functions) {
    ExpectAll({
        {"if(1, 1, 2)", "1"},
        {"if(0, 1)", ""},
        {"ifthen(1, 'y', 'n')", "y"},
        {"IF(0, 1/0, 7)", "7"},  // only the chosen branch is evaluated
        {"if(1 ? 0 : 1, 'a', 'b')", "b"},
        {"0 ? 10 : 20", "20"},
        {"0 ? 10", ""},
        {"1 ? 10", "10"},
        {"case(0:1, 1:2, 3)", "2"},
        {"case(0:1, 0:2, 3)", "3"},
        {"switch(5, 0:1)", "5"},
        {"case(0:1, 9, 1:2)", "2"},
        {"case(0:1)", ""},
        {"case(1:1/1, 1:1/0)", "1"},
        {"int(-3.7)", "-3"},
        {"int(3.7)", "3"},
        {"frac(3.25)", "0.25"},
        {"frac(-3.25)", "-0.25"},
        {"frac(5)", "0"},
        {"str(5) || str(b, 'none')", "5none"},
        {"str(5)+1", "6"},
        {"str(b)", ""},
        {"str(2.50)", "2.5"},
        {"PI()", "3.14159265358979"},
        {"int(pi*100)", "314"},
    });
}

// Both values change from run to run, so only their shape is checked. regex_match has to cover the
// whole string, which also rules out a sign or a fraction in tick.
TEST(EvalExpression, NowAndTick) {
    std::string now = EvalExpression("now");
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << now;
    std::string tick = EvalExpression("tick");
    EXPECT_TRUE(std::regex_match(tick, std::regex(R"(\d+)"))) << tick;
    EXPECT_EQ(EvalExpression("tick > 0"), "1");
}

TEST(EvalExpression, CommentsAndBlanks) {
    ExpectAll({
        {"1 /* two */ + 2", "3"},
        {"1 + 2 // the rest\n+ 4", "7"},
        {"{note} 5", "5"},
        {"\t1\r\n+\n1 ", "2"},
        {"", ""},
        {"   ", ""},
        {"/* only */", ""},
        {"5 /* open to the end", "5"},
    });
}

TEST(EvalExpression, Errors) {
    // An empty divisor counts as zero, so "1/b" throws, and 0/0 throws too instead of giving a
    // NaN. The product 1e300*1e300 exceeds the range of a double before "\" needs an integer.
    // #1114112 is one past the last Unicode code point, and $D800 is a surrogate, which is no
    // character by itself. A ":" pair is accepted only where "?" or a function such as case uses
    // it.
    const char* const cases[] = {
        // arithmetic
        "1/0",
        "1\\0",
        "1%0",
        "0/0",
        "5 FDiv 0",
        "7 Div 0",
        "1/b",
        "'a'*2",
        "'a'-1",
        "'a'+1",
        "-'x'",
        "'x' ? 1 : 2",
        "if('x', 1)",
        "1e300*1e300\\1",
        // syntax
        "(1",
        "1)",
        "1 +",
        "()",
        "1 2",
        "f(1,",
        "f(1 2)",
        "2 ! 3",
        "[1]",
        "1;2",
        "a::b",
        "'abc",
        "a & b",
        "1 | 2",
        "@x",
        "And 1",
        "Div 3",
        "3 foo",
        "3 :=",
        "#1114112",
        "#$D800",
        // misuse
        "3 := 4",
        "f() := 4",
        "1 : 2",
        "int()",
        "int(1, 2)",
        "if(1)",
        "if(1,2,3,4)",
        "now(1)",
        "str()",
        "pi(1)",
    };
    for (const char* expr : cases) {
        SCOPED_TRACE(expr);
        EXPECT_THROW(EvalExpression(expr), ExprError);
    }
}

TEST(EvalExpression, ErrorMessagesSayWhatWentWrong) {
    auto message = [](const char* expr) {
        try {
            EvalExpression(expr);
        } catch (const ExprError& e) {
            return std::string(e.what());
        }
        // This text contains none of the fragments searched for below, so an expression that
        // wrongly succeeds fails its check.
        return std::string("no error");
    };
    EXPECT_NE(message("1/0").find("division by zero"), std::string::npos);
    EXPECT_NE(message("1\\0").find("division by zero"), std::string::npos);
    EXPECT_NE(message("'abc'*2").find("'abc' is not a number"), std::string::npos);
    EXPECT_NE(message("(1").find("position"), std::string::npos);
}

// With 100000 levels, unbounded recursion could exhaust the stack and kill the whole test process,
// so a depth limit has to step in first. Brackets, prefix operators and calls are tried separately
// because each can nest without the others.
TEST(EvalExpression, DeepNestingIsAnErrorNotACrash) {
    const int n = 100000;
    EXPECT_THROW(EvalExpression(std::string(n, '(') + "1" + std::string(n, ')')), ExprError);
    EXPECT_THROW(EvalExpression(std::string(n, '-') + "1"), ExprError);
    EXPECT_THROW(EvalExpression(std::string(n, '!') + "1"), ExprError);
    std::string calls;
    for (int i = 0; i < n; ++i)
        calls += "int(";
    EXPECT_THROW(EvalExpression(calls + "1" + std::string(n, ')')), ExprError);
    // Alternating "-1" and "+1" keeps neighbouring operators different, so the chain cannot fold
    // into one node and gets deep without a single bracket.
    std::string chain = "0";
    for (int i = 0; i < n; ++i)
        chain += i % 2 ? "+1" : "-1";
    EXPECT_THROW(EvalExpression(chain), ExprError);

    // Moderate nesting still works.
    EXPECT_EQ(EvalExpression(std::string(50, '(') + "1" + std::string(50, ')')), "1");
    // Long chains of one operator fold into one node and are no nesting at all.
    std::string sum = "0";
    for (int i = 0; i < 10000; ++i)
        sum += "+1";
    EXPECT_EQ(EvalExpression(sum), "10000");
}

// Each step doubles x, so 8 characters would grow to 8 * 2^40, about 8.8 trillion, from an
// expression of only 535 characters. Neither source length nor nesting reveals this; the size of
// the text has to be limited during evaluation. Running out of memory would not pass, since
// std::bad_alloc is not the expected type.
TEST(EvalExpression, TextsCannotGrowWithoutBound) {
    std::string expr = "x := 'abcdefgh'";
    for (int i = 0; i < 40; ++i)
        expr += ", x := x || x";
    EXPECT_THROW(EvalExpression(expr), ExprError);
}

TEST(TExprParser, ChainsOfOneOperatorFoldIntoOneNode) {
    TExprParser p;
    p.SetExpression("1+2+3+4");
    p.Build();
    const TExprNode& root = p.Nodes()[static_cast<std::size_t>(p.Root())];
    EXPECT_EQ(root.kind, TExprNodeKind::Operator);
    EXPECT_EQ(root.op, TExprOp::Add);
    int operands = 0;
    // Operands form a linked list of indices into Nodes(): firstOperand starts it, nextSibling
    // continues it and a negative index ends it. Four operands under one Add prove the fold;
    // nested pairs would give two.
    for (int i = root.firstOperand; i >= 0; i = p.Nodes()[static_cast<std::size_t>(i)].nextSibling)
        ++operands;
    EXPECT_EQ(operands, 4);

    // The same parser takes a new expression, after which Root() and Nodes() describe the new
    // tree. Different operators must not fold: Add stays on top and the product is its first
    // operand, in source order.
    p.SetExpression("2*3+4");
    p.Build();
    const TExprNode& sum = p.Nodes()[static_cast<std::size_t>(p.Root())];
    EXPECT_EQ(sum.op, TExprOp::Add);
    EXPECT_EQ(p.Nodes()[static_cast<std::size_t>(sum.firstOperand)].op, TExprOp::Mul);
}

TEST(TExprParser, VariablesLastOneEvaluation) {
    TExprParser p;
    // A second evaluation starts with an empty variable table: "IsNull x" is 1 again.
    p.SetExpression("y := IsNull x, x := 5, y");
    EXPECT_EQ(ExprValueToText(p.Evaluate()), "1");
    EXPECT_EQ(ExprValueToText(p.Evaluate()), "1");
}

// Adding a function and an operator under one name, even in different letter case, fills a single
// entry that keeps both meanings. That lets ifthen(1, 'y', 'n') and 1 IfThen 5 : 6 share a word.
// Find needs the full name; the prefix "strca" gives null.
TEST(TIdenHash, NamesCompareWithoutCase) {
    TIdenHash h;
    h.AddOperator("StrCat", TExprOp::StrCat);
    h.AddFunction("ifthen", TExprFunc::If);
    h.AddOperator("IfThen", TExprOp::IfThen);
    ASSERT_NE(h.Find("STRCAT"), nullptr);
    EXPECT_EQ(h.Find("strcat")->op, TExprOp::StrCat);
    const TIdenHash::Entry* both = h.Find("IFTHEN");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->op, TExprOp::IfThen);
    EXPECT_EQ(both->func, TExprFunc::If);
    EXPECT_EQ(h.Find("strca"), nullptr);
}

}  // namespace
}  // namespace torvane
