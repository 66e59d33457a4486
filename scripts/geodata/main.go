// Writes geoip.dat and geosite.dat, the Xray core's data files, holding the "private" lists:
// the address ranges and the domain names that never leave the local network. Configurations
// commonly route them directly ("geoip:private", "geosite:private"); without the files the
// core refuses such a configuration. The country lists the core's releases carry are not made
// here (they come from published data this build cannot reach).
//
// Usage: go run . <output folder>
package main

import (
	"fmt"
	"net/netip"
	"os"
	"path/filepath"

	"github.com/xtls/xray-core/app/router"
	"google.golang.org/protobuf/proto"
)

// Addresses for this network, loopback, link-local, private use, shared address space, the
// documentation and benchmarking ranges, multicast and the reserved rest (IANA's special-purpose
// address registries).
var privateRanges = []string{
	"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
	"172.16.0.0/12", "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16",
	"198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/3",
	"::/127", "64:ff9b:1::/48", "100::/64", "2001:db8::/32", "fc00::/7", "fe80::/10", "ff00::/8",
}

// Names that resolve only locally: special-use domain names (IANA) and the suffixes home
// networks use.
var privateDomains = []string{
	"localhost", "local", "home.arpa", "lan", "localdomain", "internal", "intranet", "private",
	"corp", "home",
}

func geoIP() ([]byte, error) {
	entry := &router.GeoIP{CountryCode: "PRIVATE"}
	for _, text := range privateRanges {
		prefix, err := netip.ParsePrefix(text)
		if err != nil {
			return nil, err
		}
		entry.Cidr = append(entry.Cidr, &router.CIDR{
			Ip: prefix.Addr().AsSlice(), Prefix: uint32(prefix.Bits()),
		})
	}
	return proto.Marshal(&router.GeoIPList{Entry: []*router.GeoIP{entry}})
}

func geoSite() ([]byte, error) {
	entry := &router.GeoSite{CountryCode: "PRIVATE"}
	for _, name := range privateDomains {
		// The name and everything under it.
		entry.Domain = append(entry.Domain, &router.Domain{Type: router.Domain_Domain, Value: name})
	}
	return proto.Marshal(&router.GeoSiteList{Entry: []*router.GeoSite{entry}})
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: geodata <output folder>")
		os.Exit(2)
	}
	for name, build := range map[string]func() ([]byte, error){"geoip.dat": geoIP, "geosite.dat": geoSite} {
		data, err := build()
		if err == nil {
			err = os.WriteFile(filepath.Join(os.Args[1], name), data, 0o644)
		}
		if err != nil {
			fmt.Fprintln(os.Stderr, name+":", err)
			os.Exit(1)
		}
	}
}
