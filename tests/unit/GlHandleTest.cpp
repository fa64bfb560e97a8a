// The one owner of a GL object's name, with a deleter that records what it
// deletes instead of calling GL.
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/gl/Handle.h"

namespace {

// In order of deletion, so comparing the whole list checks which names went, how often and in what
// order.
std::vector<GLuint> deleted;

struct RecordDeletion {
    void operator()(GLuint name) const noexcept { deleted.push_back(name); }
};

using Name = base::gl::Handle<RecordDeletion>;

class GlHandle : public ::testing::Test {
protected:
    // The list outlives each test, so it has to be emptied before the next one.
    void SetUp() override { deleted.clear(); }
};

TEST_F(GlHandle, DeletesItsNameOnceWhenItGoes) {
    {
        const Name none;
        EXPECT_FALSE(none);
        const Name held(3);
        EXPECT_TRUE(held);
        EXPECT_EQ(held.get(), 3u);
    }
    // The empty handle adds no 0 to the list.
    EXPECT_EQ(deleted, std::vector<GLuint>{3});
}

TEST_F(GlHandle, MovingHandsTheNameOverAndDeletesWhatItReplaces) {
    {
        Name first(1);
        Name second(std::move(first));
        EXPECT_EQ(first.get(), 0u);
        EXPECT_EQ(second.get(), 1u);
        EXPECT_TRUE(deleted.empty());

        Name third(2);
        third = std::move(second);
        EXPECT_EQ(deleted, std::vector<GLuint>{2});
        EXPECT_EQ(third.get(), 1u);
        EXPECT_FALSE(second);

        // Both sides are the same object here: a move that deleted its target's name first would
        // put 1 in the list and lose it.
        Name& alias = third;
        third = std::move(alias);
        EXPECT_EQ(third.get(), 1u);
        EXPECT_EQ(deleted, std::vector<GLuint>{2});
    }
    // Of the three handles just the last one assigned still holds a name, so 1 is added once.
    EXPECT_EQ(deleted, (std::vector<GLuint>{2, 1}));
}

TEST_F(GlHandle, ResetDeletesTheOldNameAndReleaseGivesItUp) {
    Name name(4);
    name.reset(5);
    EXPECT_EQ(deleted, std::vector<GLuint>{4});
    EXPECT_EQ(name.release(), 5u);
    EXPECT_FALSE(name);
    name.reset();
    // 5 is not in the list: release left it to the caller, and the reset after it found nothing to
    // delete.
    EXPECT_EQ(deleted, std::vector<GLuint>{4});
}

TEST_F(GlHandle, GeneratedTakesOneNameFromAGenFunction) {
    const Name made = Name::generated([](GLsizei count, GLuint* names) {
        EXPECT_EQ(count, 1);
        *names = 9;
    });
    EXPECT_EQ(made.get(), 9u);
}

// An owner whose third object cannot be made: the two made before it are
// each deleted once, and nothing else.
TEST_F(GlHandle, SetUpThatFailsHalfwayLeaksNothing) {
    struct Drawable {
        Name vertices{1};
        Name indices{2};
        // The lambda is called on the spot and throws while the member's argument is evaluated, so
        // this handle never exists and has nothing to delete.
        Name program{[]() -> GLuint { throw std::runtime_error("Program linking failed"); }()};
    };
    EXPECT_THROW(Drawable{}, std::runtime_error);
    // Members already built are destroyed in reverse order, hence 2 before 1.
    EXPECT_EQ(deleted, (std::vector<GLuint>{2, 1}));
}

} // namespace
