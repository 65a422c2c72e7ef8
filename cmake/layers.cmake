# The folders of the tree, bottom to top, and the folders each one may use.
# tv_library checks its DEPS against this table, and check_layers.cmake fails
# the build on an include of a folder that is not in the row.
set(TV_LAYER_FOLDERS util network params netfile contacts calc output topology psg paths compare trjplots cli zendok)

set(TV_USES_util "")
set(TV_USES_network util)
set(TV_USES_params util)
set(TV_USES_netfile util network)
set(TV_USES_contacts util network params)
set(TV_USES_calc util network params netfile contacts)
set(TV_USES_output util network)
set(TV_USES_topology util network)
set(TV_USES_psg util network netfile output)
set(TV_USES_paths util network netfile output psg)
set(TV_USES_compare util network netfile contacts output psg topology)
set(TV_USES_trjplots util network netfile output)
set(TV_USES_cli util network params netfile contacts calc output topology psg paths compare trjplots)
set(TV_USES_zendok util network params contacts)
