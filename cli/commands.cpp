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
        {{"-version"}, CmdVersion},
        {{"-help", "--help", "-h", "help"}, CmdHelp},  // the usual spellings of a help request too
        {{"-getguide"}, CmdGetGuide},
        {{"-calc", "-calcvgr"}, CmdCalc},
        {{"-lcsprof"}, CmdLcsProf},
        {{"-writepdb"}, CmdWritePdb},
        {{"-cons", "-calccons"}, CmdCons},
        {{"-vgr", "-psg"}, CmdPsg},
        {{"-shell2d", "-shell2D"}, CmdShell2D},
        {{"-shell2ddiff", "-shell2Ddiff"}, CmdShell2DDiff},
        {{"-paths"}, CmdPaths},
        {{"-pathsdiff"}, CmdPathsDiff},
        {{"-vgrdiff", "-psgdiff"}, CmdVgrDiff},
        {{"-netsimil"}, CmdNetSimil},
        {{"-genlabs"}, CmdGenLabs},
        {{"-msa2labs"}, CmdMsa2Labs},
        {{"-mpdet"}, CmdMPDet},
        {{"-checknf"}, CmdCheckNF},
        {{"-bin2txt"}, CmdBin2Txt},
        {{"-txt2bin"}, CmdTxt2Bin},
        {{"-vgrmod"}, CmdVgrMod},
        {{"-chname"}, CmdChName},
        {{"-vgrinfo"}, CmdVgrInfo},
        {{"-tsplots"}, CmdTsPlots},
        {{"-tsdiffplots"}, CmdTsDiffPlots},
        {{"-devcall"}, [](std::vector<std::string>) { return 0; }},  // the developer's hook: does nothing
        {{"-checkupdate"}, CmdCheckUpdate},
        {{"-logo"}, CmdLogo},  // the picture command, absent from the help
    };
    return table;
}
