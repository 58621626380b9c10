#!/usr/bin/perl
# Validates an OpenAPI 3 document against the OpenAPI schema with JSON::Validator
# (Debian: libjson-validator-perl, which reads the OpenAPI schema from this
# system's files, with no network). Prints each error; exit 0
# when there is none. Usage: validate-openapi.pl openapi.json
use strict;
use warnings;
use JSON::Validator;

my $file = shift or die "usage: $0 openapi.json\n";
my $schema = JSON::Validator->new->schema($file)->schema;
ref($schema) eq 'JSON::Validator::Schema::OpenAPIv3' or die "$file: not an OpenAPI 3 document\n";
my @errors = @{ $schema->errors };
print "$file: $_\n" for @errors;
print "$file: valid OpenAPI ", $schema->get('/openapi'), "\n" unless @errors;
exit(@errors ? 1 : 0);
