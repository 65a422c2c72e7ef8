# Stand-ins for the VMD commands a viewer script uses. The molecule named by
# "mol new" is read, and every atom selection must name an atom of it.
set ::atoms [dict create]
set ::misses 0
set ::selections 0
proc mol {args} {
    if {[lindex $args 0] eq "new"} {
        set f [open [lindex $args 1] r]
        while {[gets $f line] >= 0} {
            set rec [string range $line 0 5]
            if {$rec eq "ATOM  " || $rec eq "HETATM"} {
                set name [string trim [string range $line 12 15]]
                set chain [string trim [string range $line 21 21]]
                set resid [string trim [string range $line 22 25]]
                dict set ::atoms "$chain $resid $name" 1
            }
        }
        close $f
    }
    return 0
}
proc display {args} {}
proc color {args} {}
proc material {args} {}
proc draw {args} {}
proc graphics {args} {}
proc axes {args} {}
set ::nsel 0
proc atomselect {mol text} {
    incr ::selections
    if {![regexp {chain (\S+) and resid (\S+) and name (\S+)} $text -> chain resid name]} {
        error "unexpected selection: $text"
    }
    if {![dict exists $::atoms "$chain $resid $name"]} { incr ::misses }
    set cmd "::sel[incr ::nsel]"
    proc $cmd {args} { return {{0.0 0.0 0.0}} }
    return $cmd
}
source [lindex $argv 0]
puts "selections $::selections misses $::misses"
