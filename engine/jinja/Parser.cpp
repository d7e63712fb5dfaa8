#include "engine/jinja/Ast.h"
#include "engine/jinja/Lexer.h"
#include "engine/jinja/StackBudget.h"

#include "engine/tokenizer/Unicode.h"

#include <cstdlib>

namespace quen::engine::jinja {

Expr::~Expr() {
  std::vector<ExprPtr> pending;
  auto detach = [&pending](Expr& e) {
    for (auto& a : e.args)
      if (a && a.use_count() == 1) pending.push_back(std::move(a));
    for (auto& kv : e.kwargs)
      if (kv.second && kv.second.use_count() == 1) pending.push_back(std::move(kv.second));
  };
  detach(*this);
  while (!pending.empty()) {
    ExprPtr e = std::move(pending.back());
    pending.pop_back();
    // Sole owner of an expression made non-const by the parser.
    detach(const_cast<Expr&>(*e));
  }
}

namespace {

constexpr int kMaxNesting = 200;

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  Body parseAll() {
    std::string end;
    Body body = parseBody({}, end);
    return body;
  }

 private:
  const Token& peek(size_t k = 0) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  const Token& next() { return t_[std::min(i_++, t_.size() - 1)]; }
  bool isOp(const char* op, size_t k = 0) const { return peek(k).type == Token::Type::op && peek(k).text == op; }
  bool isName(const char* n, size_t k = 0) const { return peek(k).type == Token::Type::name && peek(k).text == n; }
  bool skipOp(const char* op) {
    if (!isOp(op)) return false;
    ++i_;
    return true;
  }
  bool skipName(const char* n) {
    if (!isName(n)) return false;
    ++i_;
    return true;
  }
  [[noreturn]] void unexpected(const std::string& expected) const {
    const Token& tk = peek();
    std::string what;
    switch (tk.type) {
      case Token::Type::eof: what = "end of template"; break;
      case Token::Type::blockEnd: what = "end of statement block"; break;
      case Token::Type::varEnd: what = "end of print statement"; break;
      case Token::Type::string: what = "string"; break;
      case Token::Type::data: what = "text"; break;
      default: what = "'" + tk.text + "'";
    }
    fail(tk.line, "unexpected " + what + (expected.empty() ? "" : ", expected " + expected));
  }
  void expectOp(const char* op) {
    if (!skipOp(op)) unexpected(std::string("'") + op + "'");
  }
  std::string expectName() {
    if (peek().type != Token::Type::name) unexpected("a name");
    return next().text;
  }
  void expectBlockEnd() {
    if (peek().type != Token::Type::blockEnd) unexpected("end of statement block");
    ++i_;
  }

  struct Depth {
    explicit Depth(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxNesting || StackBudget::spent()) {
        --p_.depth_;
        fail(p_.peek().line, "template nesting is too deep");
      }
    }
    ~Depth() { --p_.depth_; }
    Parser& p_;
  };

  // Parses nodes until a block tag whose name is in `ends`; consumes that
  // tag's opening and name, and reports it in `end`.
  Body parseBody(const std::vector<std::string>& ends, std::string& end) {
    Depth d(*this);
    Body body;
    while (true) {
      const Token& tk = peek();
      if (tk.type == Token::Type::eof) {
        if (!ends.empty()) fail(tk.line, "unexpected end of template, expected '" + ends.front() + "'");
        return body;
      }
      if (tk.type == Token::Type::data) {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::text;
        n->line = tk.line;
        n->text = tk.text;
        body.push_back(n);
        ++i_;
      } else if (tk.type == Token::Type::varBegin) {
        ++i_;
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::output;
        n->line = tk.line;
        n->expr = parseTuple();
        if (peek().type != Token::Type::varEnd) unexpected("end of print statement");
        ++i_;
        body.push_back(n);
      } else if (tk.type == Token::Type::blockBegin) {
        ++i_;
        const Token& nameTok = peek();
        if (nameTok.type != Token::Type::name) unexpected("a statement name");
        for (const auto& e : ends)
          if (nameTok.text == e) {
            ++i_;
            end = e;
            return body;
          }
        body.push_back(parseStatement());
      } else {
        unexpected("");
      }
    }
  }

  NodePtr parseStatement() {
    const Token& tk = next();
    const std::string& kw = tk.text;
    auto n = std::make_shared<Node>();
    n->line = tk.line;
    if (kw == "for") return parseFor(n);
    if (kw == "if") return parseIf(n);
    if (kw == "set") return parseSet(n);
    if (kw == "macro") return parseMacro(n);
    if (kw == "call") return parseCallBlock(n);
    if (kw == "filter") {
      n->kind = Node::Kind::filterBlock;
      n->filter = parseFilterChain(nullptr);
      expectBlockEnd();
      std::string end;
      n->body = parseBody({"endfilter"}, end);
      expectBlockEnd();
      return n;
    }
    if (kw == "generation") {
      // A marked part of the assistant's turn; it renders as its body.
      n->kind = Node::Kind::scope;
      expectBlockEnd();
      n->body = parseOutsideLoops({"endgeneration"});
      return n;
    }
    if (kw == "break" || kw == "continue") {
      if (loopDepth_ == 0) fail(tk.line, "'" + kw + "' outside loop");
      n->kind = Node::Kind::loopControl;
      n->text = kw;
      expectBlockEnd();
      return n;
    }
    if (kw == "include" || kw == "import" || kw == "from" || kw == "extends" || kw == "block")
      fail(tk.line, "'" + kw + "' is not available: templates cannot load other templates");
    fail(tk.line, "unknown statement '" + kw + "'");
  }

  // A body that break and continue cannot leave (a macro's, a caller's).
  Body parseOutsideLoops(const std::vector<std::string>& ends) {
    const int saved = loopDepth_;
    loopDepth_ = 0;
    std::string end;
    Body body = parseBody(ends, end);
    loopDepth_ = saved;
    expectBlockEnd();
    return body;
  }

  std::vector<std::string> parseTargets() {
    std::vector<std::string> names{expectName()};
    while (skipOp(",")) names.push_back(expectName());
    return names;
  }

  NodePtr parseFor(std::shared_ptr<Node> n) {
    n->kind = Node::Kind::forLoop;
    n->targets = parseTargets();
    if (!skipName("in")) unexpected("'in'");
    n->expr = parseTuple(/*noCondExpr=*/true);
    if (skipName("if")) n->condition = parseExpression();
    if (isName("recursive")) fail(peek().line, "recursive loops are not supported");
    expectBlockEnd();
    std::string end;
    ++loopDepth_;
    n->body = parseBody({"endfor", "else"}, end);
    --loopDepth_;
    if (end == "else") {
      expectBlockEnd();
      n->elseBody = parseBody({"endfor"}, end);
    }
    expectBlockEnd();
    return n;
  }

  NodePtr parseIf(std::shared_ptr<Node> n) {
    n->kind = Node::Kind::ifChain;
    ExprPtr cond = parseTuple();
    while (true) {
      expectBlockEnd();
      std::string end;
      Body body = parseBody({"elif", "else", "endif"}, end);
      n->branches.emplace_back(cond, std::move(body));
      if (end == "elif") {
        cond = parseTuple();
        continue;
      }
      if (end == "else") {
        expectBlockEnd();
        n->elseBody = parseBody({"endif"}, end);
      }
      expectBlockEnd();
      return n;
    }
  }

  NodePtr parseSet(std::shared_ptr<Node> n) {
    if (peek().type == Token::Type::name && isOp(".", 1)) {
      n->targets = {next().text};
      ++i_;
      n->targets.push_back(expectName());
      n->attrTarget = true;
    } else {
      n->targets = parseTargets();
    }
    if (skipOp("=")) {
      n->kind = Node::Kind::set;
      n->expr = parseTuple();
      expectBlockEnd();
      return n;
    }
    if (n->attrTarget || n->targets.size() != 1) unexpected("'='");
    n->kind = Node::Kind::setBlock;
    if (isOp("|")) n->filter = parseFilterChain(nullptr);
    expectBlockEnd();
    std::string end;
    n->body = parseBody({"endset"}, end);
    expectBlockEnd();
    return n;
  }

  void parseParams(std::shared_ptr<Node>& n) {
    expectOp("(");
    while (!isOp(")")) {
      if (!n->params.empty()) expectOp(",");
      if (isOp(")")) break;
      std::string name = expectName();
      ExprPtr def;
      if (skipOp("=")) def = parseExpression();
      n->params.emplace_back(std::move(name), def);
    }
    expectOp(")");
  }

  NodePtr parseMacro(std::shared_ptr<Node> n) {
    n->kind = Node::Kind::macro;
    n->text = expectName();
    parseParams(n);
    expectBlockEnd();
    const int saved = loopDepth_;
    loopDepth_ = 0;
    std::string end;
    n->body = parseBody({"endmacro"}, end);
    loopDepth_ = saved;
    if (peek().type == Token::Type::name) ++i_;  // {% endmacro name %}
    expectBlockEnd();
    return n;
  }

  NodePtr parseCallBlock(std::shared_ptr<Node> n) {
    n->kind = Node::Kind::callBlock;
    if (isOp("(")) parseParams(n);
    n->expr = parseExpression();
    if (n->expr->kind != Expr::Kind::call) fail(n->line, "expected a macro call");
    expectBlockEnd();
    n->body = parseOutsideLoops({"endcall"});
    return n;
  }

  // ---- expressions ----

  std::shared_ptr<Expr> make(Expr::Kind k, int line) {
    auto e = std::make_shared<Expr>();
    e->kind = k;
    e->line = line;
    return e;
  }

  ExprPtr parseTuple(bool noCondExpr = false) {
    const int line = peek().line;
    ExprPtr first = noCondExpr ? parseOr() : parseExpression();
    if (!isOp(",")) return first;
    auto t = make(Expr::Kind::tuple, line);
    t->args.push_back(first);
    while (skipOp(",")) {
      if (peek().type == Token::Type::varEnd || peek().type == Token::Type::blockEnd || isOp(")") || isName("if")) break;
      t->args.push_back(noCondExpr ? parseOr() : parseExpression());
    }
    return t;
  }

  ExprPtr parseExpression() {
    Depth d(*this);
    ExprPtr e = parseOr();
    while (isName("if")) {
      const int line = next().line;
      auto c = make(Expr::Kind::cond, line);
      c->args.push_back(parseOr());
      c->args.push_back(e);
      c->args.push_back(skipName("else") ? parseExpression() : nullptr);
      e = c;
    }
    return e;
  }

  ExprPtr binary(const std::string& op, ExprPtr a, ExprPtr b, int line) {
    auto e = make(Expr::Kind::binary, line);
    e->name = op;
    e->args = {std::move(a), std::move(b)};
    return e;
  }

  ExprPtr parseOr() {
    ExprPtr e = parseAnd();
    while (isName("or")) e = binary("or", e, (next(), parseAnd()), peek().line);
    return e;
  }
  ExprPtr parseAnd() {
    ExprPtr e = parseNot();
    while (isName("and")) e = binary("and", e, (next(), parseNot()), peek().line);
    return e;
  }
  ExprPtr parseNot() {
    if (isName("not")) {
      Depth d(*this);
      auto e = make(Expr::Kind::unary, next().line);
      e->name = "not";
      e->args.push_back(parseNot());
      return e;
    }
    return parseCompare();
  }
  ExprPtr parseCompare() {
    const int line = peek().line;
    ExprPtr first = parseMath1();
    std::shared_ptr<Expr> cmp;
    while (true) {
      std::string op;
      if (peek().type == Token::Type::op && (peek().text == "==" || peek().text == "!=" || peek().text == "<" ||
                                              peek().text == ">" || peek().text == "<=" || peek().text == ">=")) {
        op = next().text;
      } else if (isName("in")) {
        ++i_;
        op = "in";
      } else if (isName("not") && isName("in", 1)) {
        i_ += 2;
        op = "notin";
      } else {
        break;
      }
      if (!cmp) {
        cmp = make(Expr::Kind::compare, line);
        cmp->args.push_back(first);
      }
      cmp->ops.push_back(op);
      cmp->args.push_back(parseMath1());
    }
    return cmp ? ExprPtr(cmp) : first;
  }
  ExprPtr parseMath1() {
    ExprPtr e = parseConcat();
    while (isOp("+") || isOp("-")) {
      const Token& op = next();
      e = binary(op.text, e, parseConcat(), op.line);
    }
    return e;
  }
  // One node for a whole chain, as the reference engine's, so that a chain
  // of any length evaluates without recursing per link.
  ExprPtr parseConcat() {
    ExprPtr e = parseMath2();
    if (!isOp("~")) return e;
    auto chain = make(Expr::Kind::binary, peek().line);
    chain->name = "~";
    chain->args.push_back(e);
    while (skipOp("~")) chain->args.push_back(parseMath2());
    return chain;
  }
  ExprPtr parseMath2() {
    ExprPtr e = parsePow();
    while (isOp("*") || isOp("/") || isOp("//") || isOp("%")) {
      const Token& op = next();
      e = binary(op.text, e, parsePow(), op.line);
    }
    return e;
  }
  ExprPtr parsePow() {
    ExprPtr e = parseUnary(true);
    while (isOp("**")) {
      const int line = next().line;
      e = binary("**", e, parseUnary(true), line);
    }
    return e;
  }
  ExprPtr parseUnary(bool withFilter) {
    Depth d(*this);
    ExprPtr e;
    if (isOp("-") || isOp("+")) {
      const Token& op = next();
      auto u = make(Expr::Kind::unary, op.line);
      u->name = op.text;
      u->args.push_back(parseUnary(false));
      e = u;
    } else {
      e = parsePostfix(parsePrimary());
    }
    if (withFilter) e = parseFilterExpr(e);
    return e;
  }

  ExprPtr parsePrimary() {
    const Token& tk = peek();
    switch (tk.type) {
      case Token::Type::name: {
        ++i_;
        if (tk.text == "true" || tk.text == "True") return literal(Value(true), tk.line);
        if (tk.text == "false" || tk.text == "False") return literal(Value(false), tk.line);
        if (tk.text == "none" || tk.text == "None") return literal(Value::none(), tk.line);
        auto e = make(Expr::Kind::name, tk.line);
        e->name = tk.text;
        return e;
      }
      case Token::Type::string: {
        std::string s;
        const int line = tk.line;
        while (peek().type == Token::Type::string) s += next().value.asString();
        return literal(Value(s), line);
      }
      case Token::Type::integer:
      case Token::Type::floating:
        ++i_;
        return literal(tk.value, tk.line);
      case Token::Type::op:
        if (tk.text == "(") {
          ++i_;
          if (skipOp(")")) return make(Expr::Kind::tuple, tk.line);
          ExprPtr inner = parseTuple();
          expectOp(")");
          return inner;
        }
        if (tk.text == "[") {
          ++i_;
          auto e = make(Expr::Kind::list, tk.line);
          while (!isOp("]")) {
            if (!e->args.empty()) expectOp(",");
            if (isOp("]")) break;
            e->args.push_back(parseExpression());
          }
          expectOp("]");
          return e;
        }
        if (tk.text == "{") {
          ++i_;
          auto e = make(Expr::Kind::dict, tk.line);
          while (!isOp("}")) {
            if (!e->args.empty()) expectOp(",");
            if (isOp("}")) break;
            e->args.push_back(parseExpression());
            expectOp(":");
            e->args.push_back(parseExpression());
          }
          expectOp("}");
          return e;
        }
        break;
      default:
        break;
    }
    unexpected("an expression");
  }

  ExprPtr literal(Value v, int line) {
    auto e = make(Expr::Kind::literal, line);
    e->value = std::move(v);
    return e;
  }

  ExprPtr parsePostfix(ExprPtr e) {
    while (true) {
      if (isOp(".")) {
        const int line = next().line;
        auto a = make(Expr::Kind::attr, line);
        a->args.push_back(e);
        if (peek().type == Token::Type::integer) {
          a->kind = Expr::Kind::item;
          a->args.push_back(literal(next().value, line));
        } else {
          a->name = expectName();
        }
        e = a;
      } else if (isOp("[")) {
        const int line = next().line;
        e = parseSubscript(e, line);
      } else if (isOp("(")) {
        e = parseCall(e);
      } else {
        return e;
      }
    }
  }

  ExprPtr parseSubscript(ExprPtr target, int line) {
    ExprPtr parts[3];
    bool isSlice = false;
    int part = 0;
    while (!isOp("]")) {
      if (isOp(":")) {
        ++i_;
        isSlice = true;
        if (++part > 2) unexpected("']'");
        continue;
      }
      if (parts[part]) unexpected("']'");
      parts[part] = parseExpression();
      if (!isSlice && isOp(",")) unexpected("']'");
    }
    expectOp("]");
    if (!isSlice) {
      if (!parts[0]) unexpected("a subscript");
      auto e = make(Expr::Kind::item, line);
      e->args = {target, parts[0]};
      return e;
    }
    auto e = make(Expr::Kind::slice, line);
    e->args = {target, parts[0], parts[1], parts[2]};
    return e;
  }

  void parseArgs(std::shared_ptr<Expr>& e) {
    expectOp("(");
    bool first = true;
    while (!isOp(")")) {
      if (!first) expectOp(",");
      first = false;
      if (isOp(")")) break;
      if (peek().type == Token::Type::name && isOp("=", 1)) {
        std::string key = next().text;
        ++i_;
        e->kwargs.emplace_back(std::move(key), parseExpression());
      } else {
        if (!e->kwargs.empty()) fail(peek().line, "positional argument after keyword argument");
        e->args.push_back(parseExpression());
      }
    }
    expectOp(")");
  }

  ExprPtr parseCall(ExprPtr callee) {
    auto e = make(Expr::Kind::call, peek().line);
    e->args.push_back(callee);
    parseArgs(e);
    return e;
  }

  ExprPtr parseFilterChain(ExprPtr subject) {
    ExprPtr e = parseOneFilter(subject);
    while (isOp("|")) e = parseOneFilter(e);
    return e;
  }

  ExprPtr parseOneFilter(ExprPtr subject) {
    // The leading '|' has been consumed by the caller or is consumed here.
    skipOp("|");
    const int line = peek().line;
    auto f = make(Expr::Kind::filter, line);
    f->name = expectName();
    while (skipOp(".")) f->name += "." + expectName();
    f->args.push_back(subject);
    if (isOp("(")) parseArgs(f);
    return f;
  }

  ExprPtr parseFilterExpr(ExprPtr e) {
    while (true) {
      if (isOp("|")) {
        e = parseOneFilter(e);
      } else if (isName("is")) {
        const int line = next().line;
        auto t = make(Expr::Kind::test, line);
        t->negated = skipName("not");
        t->name = expectName();
        while (skipOp(".")) t->name += "." + expectName();
        t->args.push_back(e);
        if (isOp("(")) {
          parseArgs(t);
        } else {
          const Token& a = peek();
          const bool argStart = a.type == Token::Type::string || a.type == Token::Type::integer || a.type == Token::Type::floating ||
                                (a.type == Token::Type::name && a.text != "else" && a.text != "or" && a.text != "and" && a.text != "is" &&
                                 a.text != "if" && a.text != "in" && a.text != "not") ||
                                (a.type == Token::Type::op && (a.text == "(" || a.text == "[" || a.text == "{"));
          if (argStart) t->args.push_back(parsePostfix(parsePrimary()));
        }
        e = t;
      } else if (isOp("(")) {
        e = parseCall(e);
      } else {
        return e;
      }
    }
  }

  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
  int loopDepth_ = 0;  // for loops around the statement being parsed, within its macro
};

}  // namespace

std::shared_ptr<const Program> parseTemplate(std::string_view source, const Options& options) {
  StackBudget stack;
  Parser parser(lex(source, options));
  auto program = std::make_shared<Program>();
  program->body = parser.parseAll();
  program->options = options;
  return program;
}

}  // namespace quen::engine::jinja
