#pragma once
// The numeric expression language: fourteen functions, the arithmetic, comparison and logical
// operators, and a compiler that tells numbers, names and symbol operators apart. Skins evaluate
// positions and sizes with it and add their own variables and functions.
//
//     TVUXMathExpression e;
//     Variant w = 200;
//     e.RegisterVariable(u"Width", &w);
//     e.Evaluate(u"Max(Width div 2, 10)");   // 100
//
// Threading: as every expression, one thread at a time.

#include "runtime/foundation/VUX.Expressions.h"

class TVUXMathExpression : public TVUXCustomExpression {
public:
    TVUXMathExpression();

protected:
    std::unique_ptr<TVUXCustomExpressionCompiler> CreateCompiler() override;
};

class TVUXMathExpressionCompiler : public TVUXCustomExpressionCompiler {
public:
    explicit TVUXMathExpressionCompiler(TVUXCustomExpression* owner);

    // One or more decimal digits and nothing else.
    static bool IsNumeric(const TVUXParserToken& token);
    // The owner as a math expression (null when another expression owns this compiler).
    TVUXMathExpression* GetOwner() const;

protected:
    bool FetchToken(const WideChar*& cursor, Integer& remaining, TVUXParserToken& token) override;

private:
    Integer longestOperator_ = 0; // symbol operators are matched up to this length
};
