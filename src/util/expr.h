// Expression evaluator for the arithmetic that list URLs and page-count rules carry.
//
// TExprParser reads a text into tokens, turns them into an operator tree by binding strength and
// evaluates the tree with dynamically typed values (empty, 32-bit integer, 64-bit integer, double,
// text). EvalExpression does all of it in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace torvane {

// Raised by evaluation errors (division by zero, arithmetic on a text that is not a number, ...).
class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value: empty, integer (32-bit), integer (64-bit), floating point or text (UTF-8).
using ExprValue = std::variant<std::monostate, std::int32_t, std::int64_t, double, std::string>;

// Text form of a value: empty gives "", integers their decimal form, floating point values at most 15
// significant digits with "." and no trailing zeros (3.0 gives "3"), texts themselves.
std::string ExprValueToText(const ExprValue& value);

// Operator codes of the tree.
enum class TExprOp : std::uint8_t {
    None,
    // prefix, strength 300
    Neg,     // "-", Minus
    Abs,     // "+", Plus
    Not,     // "!", Not
    IsNull,  // IsNull
    // 200
    Mul,   // "*", Mul
    FDiv,  // "/", FDiv
    IDiv,  // "\", Div
    Mod,   // "%", Mod
    // 100
    Add,     // "+", Add
    Sub,     // "-", Sub
    StrCat,  // "||", StrCat
    // 80
    Gt,
    Lt,
    Eq,
    Ge,
    Le,
    Ne,
    // 70
    And,
    Or,
    Pair,    // ":" 60
    Assign,  // ":=", Assign 50
    Comma,   // "," 40
    IfThen,  // "?", IfThen 20
};

// Built-in functions.
enum class TExprFunc : std::uint8_t { None, Now, Tick, If, Case, Int, Frac, Str, Pi };

enum class TExprNodeKind : std::uint8_t { Operand, Operator, Identifier };

// One node of the operator tree. Nodes live in one array; children are linked by index.
struct TExprNode {
    TExprNodeKind kind = TExprNodeKind::Operand;
    TExprOp op = TExprOp::None;
    std::size_t pos = 0;  // token position and length in the expression text
    std::size_t len = 0;
    std::string text;   // token text (the name of an identifier)
    ExprValue value;    // constant of an operand
    bool call = false;  // identifier written with "(": a function call with the operands as arguments
    int firstOperand = -1;
    int nextSibling = -1;
};

// Case-insensitive table of the word operators and the built-in functions, keyed by the upper-cased
// name (ASCII letters are upper-cased; other characters are kept).
class TIdenHash {
public:
    struct Entry {
        TExprOp op = TExprOp::None;
        TExprFunc func = TExprFunc::None;
    };

    void AddOperator(std::string_view name, TExprOp op);
    void AddFunction(std::string_view name, TExprFunc func);
    // nullptr when the name is not in the table.
    const Entry* Find(std::string_view name) const;

    static std::string Key(std::string_view name);

private:
    std::unordered_map<std::string, Entry> map_;
};

class TExprParser {
public:
    // Deeper nesting of brackets, prefix operators or operator nodes raises ExprError.
    static constexpr int kMaxDepth = 200;
    // Texts built by evaluation may not grow beyond this many bytes.
    static constexpr std::size_t kMaxTextLength = 1 << 20;

    TExprParser();

    void SetExpression(std::string_view text);
    // Reads the tokens and builds the tree. Throws ExprError on a syntax error.
    void Build();
    // Evaluates the tree built last (Build is called first when needed). The variable table starts
    // empty on every call. Throws ExprError.
    ExprValue Evaluate();

    const std::vector<TExprNode>& Nodes() const { return nodes_; }
    int Root() const { return root_; }

private:
    struct Token;
    class Parser;

    int NewNode();
    ExprValue EvalNode(int index, int depth);
    ExprValue EvalIdentifier(const TExprNode& node, int depth);
    ExprValue CallFunction(TExprFunc func, const TExprNode& node, int depth);
    [[noreturn]] void Fail(const std::string& message, std::size_t pos) const;

    std::string text_;
    std::vector<TExprNode> nodes_;
    int root_ = -1;
    bool built_ = false;
    TIdenHash idens_;
    std::map<std::string, ExprValue> variables_;  // keyed by TIdenHash::Key
};

// Evaluates text and returns its value as text: empty gives "", integers their decimal form,
// floating point values the short decimal form with "." (3.0 gives "3"), texts themselves.
// Throws ExprError.
std::string EvalExpression(std::string_view text);

}  // namespace torvane
