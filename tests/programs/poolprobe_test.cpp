// poolprobe end to end: its eleven fixed lines.
#include <gtest/gtest.h>

#include "testutil.h"

TEST(Poolprobe, PrintsItsFixedScript) {
    const scratchfolder dir;
    const programrun run = runprogram(dir.path, "poolprobe");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Creando\nHola:-1\n>Hola:0\nHola:0\nHolass:-1\n>Uhhhh:5\nHola:0\n>Hola:0\nUhhhh:5\n"
              "Destruyendo\nTerminado\n");
    EXPECT_EQ(run.err, "");
}
