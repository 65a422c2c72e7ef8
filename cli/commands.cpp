// The command table. Each row names its command words and the handler that
// runs them; a row whose handler is empty answers "not available yet".
// To wire a command, include its header and put its handler in its row.
#include "cli/commands.h"
#include "cli/frontdocs.h"
#include "calc/cmd_calc.h"
#include "calc/cmd_checknf.h"
#include "calc/cmd_lcsprof.h"
#include "compare/cmd_cons.h"
#include "compare/cmd_netsimil.h"
#include "compare/cmd_vgrdiff.h"
#include "netfile/cmd_labels.h"
#include "netfile/cmd_netfile.h"
#include "paths/cmd_mpdet.h"
#include "paths/cmd_paths.h"
#include "paths/cmd_pathsdiff.h"
#include "psg/cmd_psg.h"
#include "psg/cmd_shell2d.h"
#include "psg/cmd_shell2ddiff.h"
#include "trjplots/cmd_tsplots.h"

const std::vector<CommandRow>& CommandTable()
{
    static const std::vector<CommandRow> table = {
        /*  1 */ {{"-version"}, CmdVersion},
        /*  2 */ {{"-help"}, CmdHelp},
        /*  3 */ {{"-getguide"}, CmdGetGuide, CommandEnd::Return},
        /*  4 */ {{"-calc", "-calcvgr"}, CmdCalc},
        /*  5 */ {{"-lcsprof"}, CmdLcsProf},
        /*  6 */ {{"-writepdb"}, CmdWritePdb},
        /*  7 */ {{"-cons", "-calccons"}, CmdCons},
        /*  8 */ {{"-vgr", "-psg"}, CmdPsg},
        /*  9 */ {{"-shell2d", "-shell2D"}, CmdShell2D},
        /* 10 */ {{"-shell2ddiff", "-shell2Ddiff"}, CmdShell2DDiff},
        /* 11 */ {{"-paths"}, CmdPaths},
        /* 12 */ {{"-pathsdiff"}, CmdPathsDiff},
        /* 13 */ {{"-vgrdiff", "-psgdiff"}, CmdVgrDiff},
        /* 14 */ {{"-netsimil"}, CmdNetSimil},
        /* 15 */ {{"-genlabs"}, CmdGenLabs},
        /* 16 */ {{"-msa2labs"}, CmdMsa2Labs},
        /* 17 */ {{"-mpdet"}, CmdMPDet},
        /* 18 */ {{"-checknf"}, CmdCheckNF},
        /* 19 */ {{"-bin2txt"}, CmdBin2Txt},
        /* 20 */ {{"-txt2bin"}, CmdTxt2Bin},
        /* 21 */ {{"-vgrmod"}, CmdVgrMod},
        /* 22 */ {{"-chname"}, CmdChName},
        /* 23 */ {{"-vgrinfo"}, CmdVgrInfo},
        /* 24 */ {{"-tsplots"}, CmdTsPlots},
        /* 25 */ {{"-tsdiffplots"}, CmdTsDiffPlots},
        /* 26 */ {{"-devcall"}, CmdDevCall},
        /* 27 */ {{"-checkupdate"}, CmdCheckUpdate},
        /* 28 */ {{"-logo"}, CmdLogo},  // the picture command, absent from the help
    };
    return table;
}
